// A Qt Gui application for the whole of a test program that draws or measures text without widgets.
#pragma once

#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <gtest/gtest.h>

class GuiTestEnvironment : public ::testing::Environment
{
public:
    explicit GuiTestEnvironment(const char* programName)
    {
        std::strncpy(m_name, programName, sizeof(m_name) - 1);
    }
    void SetUp() override { m_app = std::make_unique<QGuiApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[32] = {};
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};
