#pragma once

// One row of the development-parameters table: a name and its value as text.

#include <string>
#include <utility>

class ParamsData
{
public:
    ParamsData(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}

    const std::string& name() const { return m_name; }
    const std::string& value() const { return m_value; }

private:
    std::string m_name;
    std::string m_value;
};
