#pragma once

#include <QtGlobal>

#include <array>
#include <cstring>

// The lookup's first test over many rows at once. Each row is given as the first two words of
// its address's head (bytes 8 to 23); a row agrees with a request when
// ((row ^ wanted) & mask) is zero in both words.
namespace AddressScan {

using FirstTest = std::array<quint64, 2>;

// A row's head: a copy of its address's bytes 8 to 31 (what follows "https://"), zeros past the
// address's end; the first two words are its FirstTest.
constexpr qsizetype kHeadFrom = 8;
constexpr int kHeadWords = 3;
using AddressHead = std::array<quint64, kHeadWords>;

// A row's head, from its address's `size` bytes at `address`. Inline: a load notes one for
// every row, and most addresses fill it whole, which is three plain loads.
inline AddressHead headOf(const char* address, qsizetype size)
{
    AddressHead head{};
    if (size >= kHeadFrom + qsizetype(sizeof(head)))
        std::memcpy(head.data(), address + kHeadFrom, sizeof(head));
    else if (size > kHeadFrom)
        std::memcpy(head.data(), address + kHeadFrom, size_t(size - kHeadFrom));
    return head;
}

// From row `from` on, the first row of four in a row of which one may agree, or where fewer
// than four rows are left; `rows` when none are. Nearly every row differs from a request, so
// four are ruled out at a time with one branch. Uses AVX2 where the processor has it.
qsizetype skipDiffering(const FirstTest* tests, qsizetype from, qsizetype rows,
                        const FirstTest& wanted, const FirstTest& mask);

// The two forms that skipDiffering chooses between, for tests that hold them against each
// other; skipDifferingWide may be called only where hasWide() says so.
qsizetype skipDifferingNarrow(const FirstTest* tests, qsizetype from, qsizetype rows,
                              const FirstTest& wanted, const FirstTest& mask);
qsizetype skipDifferingWide(const FirstTest* tests, qsizetype from, qsizetype rows,
                            const FirstTest& wanted, const FirstTest& mask);
bool hasWide();

} // namespace AddressScan
