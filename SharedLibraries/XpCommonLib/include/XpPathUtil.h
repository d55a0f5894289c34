#pragma once

#include "XpString.h"

// String operations on POSIX paths ("/" separated, UTF-8). None of them looks at the file system;
// splitting and joining work on bytes, so multi-byte characters pass through unchanged.
class XpPathUtil
{
public:
    // Folder (with its trailing "/"), name without extension, extension with its dot. Any output may be null.
    static void SplitPath(const XpStringT<char>& path, XpStringT<char>* folder, XpStringT<char>* name,
                          XpStringT<char>* extension);
    static XpStringT<char> GetFileDir(const XpStringT<char>& path);
    static XpStringT<char> GetFileName(const XpStringT<char>& path);
    static XpStringT<char> GetFileExt(const XpStringT<char>& path);
    static XpStringT<char> GetFileFullName(const XpStringT<char>& path);

    // a and b joined with exactly one "/" between them.
    static XpStringT<char> Concatenate(const XpStringT<char>& a, const XpStringT<char>& b);
    static void CutTailPathDelimiter(XpStringT<char>& path);
    static void AppendTailPathDelimiter(XpStringT<char>& path);
    static XpStringT<char> GetRootPath(const XpStringT<char>& path);

    // Characters a file name cannot hold, and their stand-ins as the user sees them.
    static XpStringT<char> InvalidChars();
    static XpStringT<char> InvalidCharsForDisplay();
    static bool IsValid(const XpStringT<char>& name);
    // Both exchange "/" and ":" (a ":" in a file name is shown as "/" and the other way round).
    static XpStringT<char> ConvertSystemNameToDisplayName(const XpStringT<char>& name);
    static XpStringT<char> ConvertDisplayNameToSystemName(const XpStringT<char>& name);
    // Leading white space removed; trailing white space kept.
    static XpStringT<char> TrimStringForFileName(const char* text);

    // -1, 0 or 1: case-insensitive, with runs of digits compared by value ("img2" < "img10").
    static long CompareLogical(const XpStringT<char>& a, const XpStringT<char>& b);

    enum
    {
        PathInside = 0,   // a lies inside b
        PathContains = 1, // b lies inside a
        PathSame = 2,     // both name the same folder
        PathUnrelated = 3,
    };
    static long CheckPathRelationship(const XpStringT<char>& a, const XpStringT<char>& b);

    // Standard folders and display paths; these ask the system (XpPathUtilFolders.cpp). -------------

    // Kinds of GetPath; a value not listed means the home folder.
    enum pathtype : int
    {
        PathTemporary = 0, // the suite's private temporary folder
        PathPictures = 1,
        PathMovies = 2,
        PathMusic = 3,
        PathHome = 4,
        PathDesktop = 5,
        PathPreferences = 10, // $XDG_CONFIG_HOME
        PathResources = 11,   // the program's resource folder
        PathBundle = 12,      // the folder that holds the program
    };
    // Empty when the folder cannot be found, or, with `create`, cannot be made.
    static XpStringT<char> GetPath(pathtype type, bool create);
    static XpStringT<char> GetPathForDisplay(pathtype type);
    // The preferences folder joined with `application`, then with `subfolder` when it is not empty.
    // The first argument is not used.
    static XpStringT<char> GetAppPreferencePath(const XpStringT<char>&, const XpStringT<char>& application,
                                                const XpStringT<char>& subfolder, bool create);
    // A resource of the program by its name and extension, matched without regard to case; empty
    // when there is none.
    static XpStringT<char> FindApplicationSpecifiedFile(const XpStringT<char>& name);

    // A display path is the POSIX path itself; only single names show "/" and ":" exchanged.
    // Empty when the path names nothing.
    static XpStringT<char> ConvertSystemPathToDisplayPath(const XpStringT<char>& path);
    static XpStringT<char> ConvertDisplayPathToSystemPath(const XpStringT<char>& display);
    // The display form of the last path component; empty when the path names nothing.
    static XpStringT<char> GetFileFullNameForDisplay(const XpStringT<char>& path);
    // The path with a leading home, Pictures, Movies, Music or Desktop folder (matched without
    // regard to case) spelled as that folder's own path.
    static XpStringT<char> GetEllipsisDisplayPath(const XpStringT<char>& path);
};
