// Answers the modal windows a command opens, in order, as a user would: each step names the window (its object
// name) and what to do with it.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class TModalAnswers {
public:
    TModalAnswers() {
        Timer_.setInterval(10);
        QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
        Timer_.start();
    }
    void Then(const QString &window, std::function<void(QWidget *)> action) {
        Steps_.push_back({window, std::move(action)});
    }
    // Windows seen, by object name, in order.
    QStringList Seen;
    bool Done() const { return Steps_.empty(); }

private:
    struct TStep {
        QString Window;
        std::function<void(QWidget *)> Action;
    };
    void Poll() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == Last_ || Steps_.empty()) return;
        if (modal->objectName() != Steps_.front().Window) return;
        Last_ = modal;
        Seen << modal->objectName();
        TStep step = std::move(Steps_.front());
        Steps_.pop_front();
        // The action may end the window; the next showing is a new one.
        QTimer::singleShot(0, modal, [this, modal, step] {
            step.Action(modal);
            Last_ = nullptr;
        });
    }
    QTimer Timer_;
    std::deque<TStep> Steps_;
    QPointer<QWidget> Last_;
};
