#pragma once

#include "XpString.h"

// Where a program of the suite keeps its preferences, and the development-settings folder the
// browser and the converter share. Each program names itself once at start-up.
class GaPreferenceFolders
{
public:
    static constexpr const char* kBrowserName = "Mireal Gallerio KX";
    static constexpr const char* kBrowserSettingsVersion = "1.0";
    static constexpr const char* kConverterName = "Mireal Converter KX";
    static constexpr const char* kConverterSettingsVersion = "3.0";

    // The program's folder name and the version folder of its settings below it.
    static void SetProgram(const XpStringT<char>& name, const XpStringT<char>& settingsVersion);

    // The user's preferences folder joined with the program's name and settings version; with
    // `create`, made with its missing parents. Answered even when it cannot be made; empty before
    // SetProgram or without a preferences folder.
    static XpStringT<char> getPreferencePath(bool create);
};

// <home>/Mireal Converter KX/Settings, made with its missing parents on every call.
XpStringT<char> GetMRCKXDevSettingPath();

// The resource handle the painters pass to the pixmap loader, which finds images by name in the
// program's resources: there is no handle to give.
void* RpGetResourceHandle();

// The root panel asks for the palette's colours while it is built; they are constants here.
void GaCommonControls_ReadColors();
