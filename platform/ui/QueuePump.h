#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>

namespace vardenix::platform {
class MainQueue;
}

namespace vardenix::platform::ui {

// Lets Qt's event loop drive a MainQueue, without polling.
//
// - A post to the queue, from any thread, wakes the pump: it asks Qt for one
//   queued call on the pump's thread (several posts before that call runs
//   share it), and that call runs every task that is due.
// - After each run, the queue's next due time arms one single-shot timer; an
//   empty queue leaves no timer running.
//
// The pump makes its own thread (the thread it lives in, normally the one
// running QApplication) the queue's thread. The queue must outlive the pump.
// Destroying the pump removes its wake hook; calls already queued in Qt for
// it are dropped with it. At most one pump per queue: a second replaces the
// first one's wake hook.
//
// Construct, destroy and query on the pump's thread.
class QueuePump final : public QObject {
    Q_OBJECT
public:
    explicit QueuePump(MainQueue& queue, QObject* parent = nullptr);
    ~QueuePump() override;
    QueuePump(const QueuePump&) = delete;
    QueuePump& operator=(const QueuePump&) = delete;

    // Whether a timer waits for a delayed task, and in how many milliseconds
    // it fires (-1 when none waits).
    bool timerArmed() const { return timer_.isActive(); }
    int timerRemainingMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

private:
    // Runs the due tasks, then arms the timer for the next one.
    void drain();
    // Thread-safe: asks for one drain on the pump's thread unless one is asked for already.
    void wake();

    MainQueue& queue_;
    QTimer timer_;
    std::atomic<bool> wakePending_{false};
};

}  // namespace vardenix::platform::ui
