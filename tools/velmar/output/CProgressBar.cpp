// CProgressBar.cpp - a progress line on standard error for long work.
#include "CProgressBar.h"

#include <cstdio>
#include <utility>

#include <unistd.h>  // isatty: POSIX, and MinGW provides it as well

namespace tool {

namespace {

// Draws one line on standard error and redraws it in place as work goes on. Update() decides
// whether a redraw is due and hands over to Draw(), which sets m_bDrawn; Finish() erases the line
// and clears that flag. The destructor ends with Finish(), so an early return or an exception
// leaves no stale line either.
constexpr auto kDelay = std::chrono::seconds(1);            // no line for work shorter than this
constexpr auto kInterval = std::chrono::milliseconds(100);  // at most ten redraws a second
constexpr int kBarWidth = 30;

}  // namespace

CProgressBar::CProgressBar(std::string strLabel, std::uint64_t ullTotal)
    : m_strLabel(std::move(strLabel)),
      m_ullTotal(ullTotal),
      m_bEnabled(isatty(fileno(stderr)) != 0),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start) {}

CProgressBar::~CProgressBar() { Finish(); }

void CProgressBar::Update(std::uint64_t ullDone) {
    if (!m_bEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    // The interval counts only while a line is showing, so the first draw comes as soon as the
    // delay is over.
    if (now - m_start < kDelay || (m_bDrawn && now - m_lastDraw < kInterval)) return;
    m_lastDraw = now;
    Draw(ullDone);
}

void CProgressBar::Finish() {
    // Without a drawn line nothing is written, so a second call is harmless.
    if (!m_bDrawn) return;
    std::fputs("\r\x1b[K", stderr);  // carriage return, erase the line
    std::fflush(stderr);
    m_bDrawn = false;
}

void CProgressBar::Draw(std::uint64_t ullDone) {
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char szLine[160];
    if (m_ullTotal > 0) {
        // A count past the total is held at 100%, which also keeps nFilled within the bar.
        const std::uint64_t ullShown = ullDone > m_ullTotal ? m_ullTotal : ullDone;
        // Rounds down: 45 of 60 fills 22 of 30 cells.
        const int nFilled = static_cast<int>(ullShown * kBarWidth / m_ullTotal);
        char szBar[kBarWidth + 1];
        for (int i = 0; i < kBarWidth; ++i) szBar[i] = i < nFilled ? '#' : '.';
        szBar[kBarWidth] = '\0';
        std::snprintf(szLine, sizeof szLine, "\r%s [%s] %3u%% %llu/%llu %.0fs\x1b[K", m_strLabel.c_str(), szBar,
                      static_cast<unsigned>(ullShown * 100 / m_ullTotal), static_cast<unsigned long long>(ullShown),
                      static_cast<unsigned long long>(m_ullTotal), dSeconds);
    } else {
        static const char kSpinner[] = "|/-\\";
        std::snprintf(szLine, sizeof szLine, "\r%s %c %.0fs\x1b[K", m_strLabel.c_str(), kSpinner[m_nSpin++ % 4], dSeconds);
    }
    std::fputs(szLine, stderr);
    std::fflush(stderr);
    m_bDrawn = true;
}

}  // namespace tool
