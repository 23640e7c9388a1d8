#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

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

// Waits in a nested event loop for a call that answers once, through the event loop or at once:
// `start(context, done)` starts it; the blocking form of a call that the start sequence makes
// without waiting, for the callers that may wait (a typed log-in, a tool, a test). Needs the
// application object: the answer comes through its event loop.
template <class Value, class Start>
Value waitForAnswer(Start start)
{
    std::optional<Value> value;
    QEventLoop wait;
    QObject context;
    start(&context, [&](Value answer) {
        value.emplace(std::move(answer));
        wait.quit();
    });
    // An answer given at once leaves no loop to run.
    while (!value)
        wait.exec();
    return std::move(*value);
}

// Work that runs on threads of its own while the caller goes back to the event loop: `then`
// gets the work's value on the owner's thread, from the event loop, once it is done (no
// nested loop waits for it), and is dropped when `context` is gone by then. `work` must own
// what it uses. The owner waits for unfinished work when it goes, so that no thread outlives
// what it reports to.
class OffThreadJobs
{
public:
    OffThreadJobs() = default;
    OffThreadJobs(const OffThreadJobs&) = delete;
    OffThreadJobs& operator=(const OffThreadJobs&) = delete;
    ~OffThreadJobs()
    {
        for (Job& job : m_jobs)
            job.thread.join();
    }

    template <class Work, class Then>
    void run(QObject* context, Work work, Then then)
    {
        using Value = decltype(work());
        std::erase_if(m_jobs, [](Job& job) {
            if (!job.done->load())
                return false;
            job.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        QPointer<QObject> to(context);
        QObject* receiver = &m_receiver;
        std::thread thread([work = std::move(work), then = std::move(then), to, receiver, done]() mutable {
            auto value = std::make_shared<Value>(work());
            QMetaObject::invokeMethod(
                receiver,
                [then = std::move(then), value, to]() mutable {
                    if (to)
                        then(std::move(*value));
                },
                Qt::QueuedConnection);
            done->store(true);
        });
        m_jobs.push_back(Job{std::move(thread), std::move(done)});
    }

private:
    struct Job
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Job> m_jobs;
    QObject m_receiver;
};
