#include "station/database_link.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr auto kStopLook = std::chrono::milliseconds(10);
// After a stop a call has this long to return before it is given up.
constexpr auto kGiveUpAfter = std::chrono::milliseconds(500);

}  // namespace

// Shared by the caller and the link's thread, which may outlive the link.
struct DatabaseLink::State {
    DatabaseAccess access;
    std::mutex lock;
    std::condition_variable changed;
    std::function<void(OdbcConnection&)> job;  // the call to run, when one waits
    bool busy = false;                         // a job runs
    std::exception_ptr failure;
    bool quit = false;
    std::shared_ptr<OdbcConnection> db;  // read by the caller for Cancel()
};

namespace {

void Serve(const std::shared_ptr<DatabaseLink::State>& state) {
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        state->changed.wait(lock, [&] { return state->quit || state->job; });
        if (state->quit) return;
        std::function<void(OdbcConnection&)> job = std::move(state->job);
        state->job = nullptr;
        std::shared_ptr<OdbcConnection> db = state->db;
        const DatabaseAccess access = state->access;
        lock.unlock();
        std::exception_ptr failure;
        try {
            if (!db) {
                db = std::make_shared<OdbcConnection>(access.connection, access.timeoutSeconds);
                const std::lock_guard<std::mutex> relock(state->lock);
                state->db = db;
            }
            job(*db);
        } catch (const DatabaseError& e) {
            failure = std::current_exception();
            // A refused row leaves the connection as it was; anything else may have broken it.
            if (!e.KeyViolation()) db.reset();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (!db) state->db.reset();
        state->failure = failure;
        state->busy = false;
        state->changed.notify_all();
    }
}

}  // namespace

DatabaseLink::DatabaseLink(DatabaseAccess access) : state_(std::make_shared<State>()) {
    state_->access = std::move(access);
    std::thread(Serve, state_).detach();
}

DatabaseLink::~DatabaseLink() {
    const std::lock_guard<std::mutex> lock(state_->lock);
    state_->quit = true;
    state_->changed.notify_all();
}

void DatabaseLink::Warm() {
    const std::lock_guard<std::mutex> lock(state_->lock);
    if (state_->busy || state_->db) return;
    state_->job = [](OdbcConnection&) {};
    state_->busy = true;
    state_->changed.notify_all();
}

void DatabaseLink::Run(std::function<void(OdbcConnection&)> work, const std::function<bool()>& stopped) {
    if (stopped()) throw DatabaseError("stopped before the database call", "HY008", true);
    std::unique_lock<std::mutex> lock(state_->lock);
    // A warm-up still connecting is waited for as the call itself would be.
    while (state_->busy) {
        state_->changed.wait_for(lock, kStopLook);
        if (state_->busy && stopped()) throw DatabaseError("stopped while the database connection was made", "HY008", true);
    }
    state_->job = std::move(work);
    state_->busy = true;
    state_->failure = nullptr;
    state_->changed.notify_all();
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    while (state_->busy) {
        state_->changed.wait_for(lock, kStopLook);
        if (!state_->busy || giveUpAt || !stopped()) {
            if (giveUpAt && std::chrono::steady_clock::now() >= *giveUpAt) break;
            continue;
        }
        giveUpAt = std::chrono::steady_clock::now() + kGiveUpAfter;
        // SQLCancel may itself wait on a server that stopped answering: it gets a thread of its own.
        if (std::shared_ptr<OdbcConnection> db = state_->db) std::thread([db] { db->Cancel(); }).detach();
    }
    if (state_->busy) throw DatabaseError("stopped: the database call was given up", "HY008", true);
    // A call that was done before the cancel reached it stands: its result is real.
    if (state_->failure) std::rethrow_exception(state_->failure);
}
