// CProgressBar.h - a progress line on standard error for long work.
//
// Drawn only when standard error is a terminal, and only once the work has run for a second,
// so short runs and redirected output stay clean. With a total it shows a bar and a count;
// with a total of 0 it shows a spinner and the elapsed time. Not thread-safe: one thread
// updates it.
#ifndef VELMAR_TOOL_CPROGRESSBAR_H
#define VELMAR_TOOL_CPROGRESSBAR_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tool {

class CProgressBar {
public:
    CProgressBar(std::string strLabel, std::uint64_t ullTotal);
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;
    ~CProgressBar();  // clears the line

    void Update(std::uint64_t ullDone);
    void Finish();

private:
    void Draw(std::uint64_t ullDone);

    std::string m_strLabel;
    std::uint64_t m_ullTotal;
    bool m_bEnabled;
    bool m_bDrawn = false;
    unsigned m_nSpin = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

}  // namespace tool

#endif  // VELMAR_TOOL_CPROGRESSBAR_H
