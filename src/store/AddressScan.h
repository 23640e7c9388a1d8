#pragma once

#include <QtGlobal>

#include <array>

// The lookup's first test over many rows at once. Each row is given as the first two words of
// its address's head (bytes 8 to 23); a row agrees with a request when
// ((row ^ wanted) & mask) is zero in both words.
namespace AddressScan {

using FirstTest = std::array<quint64, 2>;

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
