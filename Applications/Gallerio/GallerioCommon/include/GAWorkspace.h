#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XpSharedPtr.h"
#include "XpString.h"

class GaDatabaseAccessor;
class HbContents;

// Byte ends of the workspace file: a source delivers what it has (0 at the end), a sink takes it all or
// fails.
class GAWorkspaceSource
{
public:
    virtual ~GAWorkspaceSource() = default;
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
};

class GAWorkspaceSink
{
public:
    virtual ~GAWorkspaceSink() = default;
    virtual bool Write(const void* data, std::size_t size) = 0;
};

namespace GADatabaseData
{

// Columns, then rows, of the preview panes.
struct _MAGNIFER_DIVISION
{
    int32_t columns = 0;
    int32_t rows = 0;
    // The pane count, or -1 for a division no writer makes (a side or the product outside 0 to 4).
    int32_t PaneCount() const;
};

// One pane record as stored: the shown item's content id (-1: none), the version's low 8 bits, zeros.
struct _MAGNIFIER_WINDOW_INFO_DATA
{
    static constexpr std::size_t kSize = 28;
    std::array<uint8_t, kSize> bytes{0xFF, 0xFF, 0xFF, 0xFF};

    int32_t GetContentID() const;
    void SetContentID(int32_t id);
};

} // namespace GADatabaseData

// The 80-byte header, kept in its stored little-endian layout. The readers apply the rules for values
// no writer makes, so a hostile file cannot reach the panes' arithmetic.
class GAWorkspaceHeaderInfo
{
public:
    static constexpr std::size_t kSize = 80;
    static constexpr int32_t kVersion = 256; // bytes 00 01 00 00

    virtual ~GAWorkspaceHeaderInfo() = default;

    // Sets the version, then writes the record.
    bool Save(GAWorkspaceSink& file);
    // True when at least one byte was read; the rest stays as it was.
    bool Load(GAWorkspaceSource& file);
    void Cleanup();
    void TraceData() const;

    int32_t GetWorkspaceVersion() const;
    int32_t GetScreenModeStatus() const;
    void SetScreenModeStatus(int32_t status);
    // Written twice; read from the second.
    int32_t GetMaxThumbnailSize() const;
    void SetMaxThumbnailSize(int32_t size);
    int32_t GetThumbnailSortKey() const;
    void SetThumbnailSortKey(int32_t key);
    GADatabaseData::_MAGNIFER_DIVISION GetMagnifierDivision() const;
    void SetMagnifierDivision(const GADatabaseData::_MAGNIFER_DIVISION& division);
    bool GetPreviewMode() const;
    void SetPreviewMode(bool fit);
    // 1.0 for a ratio outside (0, 64] or not a number.
    double GetZoomRatio() const;
    void SetZoomRatio(double ratio);
    bool GetThumbnailCollapse() const;
    void SetThumbnailCollapse(bool collapsed);

    const std::array<uint8_t, kSize>& Bytes() const { return m_bytes; }

private:
    std::array<uint8_t, kSize> m_bytes{};
};

class GAMagnifierWindowInfoData
{
public:
    GAMagnifierWindowInfoData();
    explicit GAMagnifierWindowInfoData(const GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA& record);
    virtual ~GAMagnifierWindowInfoData() = default;

    void GetVersion(uint8_t& version) const;
    void SetVersion(uint8_t version);
    XpSharedPtr<GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA> GetData() const { return m_data; }

private:
    XpSharedPtr<GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA> m_data;
};

// The pane records, in pane order.
class GAMagnifierWindowInfo
{
public:
    virtual ~GAMagnifierWindowInfo() = default;

    bool Create(const GADatabaseData::_MAGNIFER_DIVISION& division);
    bool Insert(const GADatabaseData::_MAGNIFIER_WINDOW_INFO_DATA& record);
    void Cleanup();
    XpSharedPtr<GAMagnifierWindowInfoData> GetMagnifierWindowInfoData(long index) const;
    long GetCount() const { return long(m_records.size()); }
    // Stops with false at a read that delivers nothing, keeping the records read so far.
    bool Load(GAWorkspaceSource& file, const GADatabaseData::_MAGNIFER_DIVISION& division);
    // Records the list lacks are written as new (empty) ones.
    bool Save(GAWorkspaceSink& file, const GADatabaseData::_MAGNIFER_DIVISION& division) const;

private:
    std::vector<XpSharedPtr<GAMagnifierWindowInfoData>> m_records;
};

// The browser's collection in one file: header, pane records, then the items of the contents database
// in ascending content id. The current file stays open, read-only and locked, while it is in use;
// another process holding that lock makes a load or a save fail after a few seconds instead of waiting
// for good. Saves write a temporary file beside the target and rename it into place, so a failed or
// killed save leaves the old file.
class GAWorkspace
{
public:
    static XpStringT<char> DEFAULT_WORKSPACE_FILE_NAME;
    static constexpr std::size_t kContentRecordSize = 7848;

    // The database is the program's accessor; without one, contents cannot be saved or loaded.
    explicit GAWorkspace(GaDatabaseAccessor* database);
    virtual ~GAWorkspace();
    GAWorkspace(const GAWorkspace&) = delete;
    GAWorkspace& operator=(const GAWorkspace&) = delete;

    bool LoadWorkspace(const XpStringT<char>& path);
    bool SaveWorkspace(const XpStringT<char>& path, bool asCopy);
    bool SaveWorkspace(bool asCopy);
    bool CreateWorkspace();
    void Cleanup();

    void openWorkspaceFile();
    void closeWorkspaceFile();
    bool IsWorkspaceFileOpen() const { return m_fd >= 0; }

    void SetWorkspaceFileName(const XpStringT<char>& path) { m_workspaceFileName = path; }
    const XpStringT<char>& GetWorkspaceFileName() const { return m_workspaceFileName; }
    bool IsWorkspaceFileName() const;
    GaDatabaseAccessor* GetDatabaseAccessor() const { return m_database; }
    GAWorkspaceHeaderInfo& GetHeader() { return m_header; }
    GAMagnifierWindowInfo& GetWindowInfo() { return m_windowInfo; }
    bool RemoveWorkspace();
    const XpStringT<char>& GetSystemWorkspaceFolder() const { return m_systemWorkspaceFolder; }
    void SetSystemWorkspaceFolder(const XpStringT<char>& path) { m_systemWorkspaceFolder = path; }

    // How long a load or save waits for another holder of the file's lock.
    static void SetLockWaitForTesting(int milliseconds);

    // The records of a workspace file whose items are kept (existing regular files, every field in
    // range); stops at the end of the data. False when the section cannot be read at all.
    static bool ReadContents(GAWorkspaceSource& file, std::vector<XpSharedPtr<HbContents>>& items);
    // One record of an item, in a zero-filled buffer of kContentRecordSize bytes.
    static void WriteContentRecord(const HbContents& item, uint8_t* record);

private:
    GAWorkspaceHeaderInfo m_header;
    GAMagnifierWindowInfo m_windowInfo;
    XpStringT<char> m_workspaceFileName;
    XpStringT<char> m_systemWorkspaceFolder;
    int m_fd = -1; // the open workspace file, locked
    GaDatabaseAccessor* m_database; // not owned
};

// Copies at most n wide characters and stores a 0 at index n.
void wcsncpyEx(char32_t* destination, const char32_t* source, std::size_t n);
