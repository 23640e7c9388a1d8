#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// The timing every benchmark here shares: medians of several runs, and a figure paired run by
// run with its baseline so that both see the same moments of a noisy machine.

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline double micros(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1000.0;
}

// Median of several runs, in microseconds.
inline double medianMicros(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(micros(work));
    return median(times);
}

// The medians of `work` and of `baseline`, run in turn so that both see the same machine; what
// `setup` does before each run of `work` is not timed.
inline std::pair<double, double> pairedMedians(int runs, const std::function<void()>& setup,
                                               const std::function<void()>& work,
                                               const std::function<void()>& baseline)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        setup();
        a.push_back(micros(work));
        b.push_back(micros(baseline));
    }
    return {median(a), median(b)};
}
