#include "CVelmarApp.h"

#include <mutex>
#include <vector>

#include "CVDSFile.h"
#include "IVideoStreamParser.h"
#include "ReadCursor.h"
#include "kivsdk.h"

namespace {

// Constructed when the library is loaded, destroyed when it is unloaded.
CVelmarApp g_app;

// Parsers are freed only by the library that made them, and closed first.
struct ParserRelease {
    void operator()(IVideoStreamParser* pParser) const noexcept {
        try {
            pParser->Close();
        } catch (...) {
            // The parser is destroyed all the same.
        }
        DestroyVideoStreamParser(pParser);
    }
};

// What the application object leaves behind at unload. Reachable from a global for the rest
// of the process, so nothing in it is ever destroyed (or reported as leaked).
std::vector<std::shared_ptr<void>>* g_pAbandoned = nullptr;

template <class Map>
void Abandon(Map& mapObjects) noexcept {
    try {
        if (!g_pAbandoned) g_pAbandoned = new std::vector<std::shared_ptr<void>>;
    } catch (...) {
        // Out of memory at unload: the entries are released with the map.
        return;
    }
    mapObjects.MoveAllTo(*g_pAbandoned);
}

}  // namespace

CVelmarApp& App() noexcept { return g_app; }

CVelmarApp::CVelmarApp() = default;

CVelmarApp::~CVelmarApp() {
    // Unloading closes no recording: the objects of handles still open are neither closed nor
    // freed (the parser library may already be gone, and a host may still hold buffers).
    Abandon(m_mapParsers);
    Abandon(m_mapCursors);
    Abandon(m_mapFiles);
}

std::int64_t CVelmarApp::OpenFile(const char* pszPath) {
    if (!pszPath) return KIVSDK_INVALID_HANDLE;
    std::shared_ptr<CVDSFile> pFile;
    try {
        pFile = std::make_shared<CVDSFile>();
    } catch (...) {
        return KIVSDK_INVALID_HANDLE;
    }
    // Open runs with no SDK lock held; a failure destroys the object with the last reference.
    if (pFile->Open(pszPath) != 0) return KIVSDK_INVALID_HANDLE;

    std::int64_t hFile = KIVSDK_INVALID_HANDLE;
    {
        std::lock_guard<platform::CRecursiveLock> guard(m_csFiles);
        hFile = m_handles.Issue(platform::ReadPerformanceCounter(), m_mapFiles);
        try {
            m_mapFiles.Insert(hFile, pFile);
        } catch (...) {
            return KIVSDK_INVALID_HANDLE;  // nothing registered; the object goes with pFile
        }
    }

    // Neither the cursor nor the parser can make the open fail: a handle without them is
    // returned all the same, and the calls that need them answer KIVSDK_E_NOHANDLE.
    try {
        auto pCursor = std::make_shared<CursorEntry>();
        pCursor->pFile = pFile;
        pCursor->lFrameCount = pFile->GetFrameCount();
        m_mapCursors.Insert(hFile, std::move(pCursor));
    } catch (...) {
    }
    RegisterParser(hFile);
    return hFile;
}

void CVelmarApp::RegisterParser(std::int64_t hFile) noexcept {
    IVideoStreamParser* pRaw = CreateVideoStreamParser(kFourccH264);
    if (!pRaw) return;
    if (!pRaw->Init()) {
        DestroyVideoStreamParser(pRaw);  // never initialised, so not closed
        return;
    }
    try {
        // On failure the shared_ptr constructor itself releases the parser.
        std::shared_ptr<IVideoStreamParser> pParser(pRaw, ParserRelease{});
        m_mapParsers.Insert(hFile, std::move(pParser));
    } catch (...) {
    }
}

std::int32_t CVelmarApp::CloseFile(std::int64_t hFile) {
    // Each entry leaves its map first; the objects are closed with no map lock held, so a close
    // waits only for a call still inside this handle's objects.
    const std::shared_ptr<CVDSFile> pFile = m_mapFiles.Remove(hFile);
    if (!pFile) return KIVSDK_E_NOHANDLE;
    // Closed now, whoever else still holds a reference: a call racing this close finds the
    // object closed (VDS_E_NOTOPEN) instead of destroyed. The object itself goes with its
    // last reference.
    pFile->CloseFile();

    const std::shared_ptr<CursorEntry> pCursor = m_mapCursors.Remove(hFile);
    if (!pCursor) return KIVSDK_E_NOHANDLE;
    {
        std::lock_guard<std::mutex> guard(pCursor->lock);
        pCursor->cursor.Clear();  // the host's buffer behind pFrame is left alone
        pCursor->bClosed = true;
    }

    // Dropping the map's reference closes and destroys the parser here, unless a query on
    // another thread is still inside it; then that query's reference does it when it ends.
    if (!m_mapParsers.Remove(hFile)) return KIVSDK_E_NOHANDLE;
    return KIVSDK_OK;
}

CVelmarApp::CLockedCursor CVelmarApp::LockCursor(std::int64_t hFile) {
    return CLockedCursor(m_mapCursors.Find(hFile));
}
