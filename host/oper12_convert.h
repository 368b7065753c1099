// Values of the old interface (XLOPER) turned into those of the 2007+ interface (XLOPER12) and
// back, for the stand-in for Excel: it keeps its sheet and its checks in one form and serves both
// interfaces, and the tests' argument values serve both. Texts pass through the ANSI code page as
// Excel converts them (excel/ansi_text.h).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "excel/xloper.h"
#include "excel/xloper12.h"

// Owns everything the converted values point into; they live as long as it does.
class OperArena {
  public:
    OperArena() = default;
    OperArena(const OperArena&) = delete;
    OperArena& operator=(const OperArena&) = delete;

    // The value in the 2007+ form (null stays null). References keep their rectangles, arrays
    // their elements, texts their characters; a type that neither form knows is kept with a value
    // that points at zero bytes.
    XLOPER12* To12(const XLOPER* value);
    // The value in the old form (null stays null); ownership bits are dropped. A text longer than
    // 255 bytes is cut there, as Excel cuts it for the old interface.
    XLOPER* ToOld(const XLOPER12* value);

    void Clear();

  private:
    std::deque<XLOPER12> opers12_;
    std::deque<XLOPER> opers_;
    std::deque<std::vector<XCHAR>> wide_;
    std::deque<std::vector<unsigned char>> narrow_;
    std::deque<std::vector<unsigned char>> refs_;
    std::deque<std::vector<XLOPER12>> arrays12_;
    std::deque<std::vector<XLOPER>> arrays_;
    std::vector<unsigned char> zeros_ = std::vector<unsigned char>(512, 0);
};

// A counted wide string's characters in the ANSI code page, each character without an ANSI form
// as '?' (for records and messages).
std::string NarrowText(const XCHAR* counted);
// The counted wide string of ANSI bytes: the count first, then the characters.
std::vector<XCHAR> WideCounted(const std::string& bytes);
