#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <optional>
#include <thread>
#include <utility>

// Runs `work` on a thread of its own and waits for it in a nested event loop, so that the
// windows, the timers and the line server are served meanwhile: a key derivation takes a
// fraction of a second and a quarter of a gigabyte, and the window must never freeze for it.
// Without an application object (a tool, a benchmark) it simply waits.
template <class Work>
auto runOffThread(Work&& work) -> decltype(work())
{
    using Value = decltype(work());
    std::optional<Value> value;
    if (!QCoreApplication::instance()) {
        std::thread worker([&] { value.emplace(work()); });
        worker.join();
        return std::move(*value);
    }
    QEventLoop wait;
    QObject receiver;
    bool done = false;
    std::thread worker([&] {
        value.emplace(work());
        // Queued to the waiting thread: the loop is left from its own thread.
        QMetaObject::invokeMethod(&receiver, [&] { done = true; wait.quit(); }, Qt::QueuedConnection);
    });
    // The loop may have been told to quit before it ran; `done` says whether to run it.
    while (!done)
        wait.exec();
    worker.join();
    return std::move(*value);
}
