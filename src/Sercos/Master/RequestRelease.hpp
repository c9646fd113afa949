#pragma once

#include <cstdint>

namespace Sercos::Master {

// Who gives an ended request's queue place (and with it its id) back. Said once, on the
// request: set as it is queued, changed only here as its requester's plans change, and read
// wherever it ends, is fetched, aborted or let go, so that no place is kept for a requester
// that will not come back, nor freed under one that will.
struct RequestRelease {
    enum Type : std::uint8_t {
        // Its requester polls it by id and fetches it. One that gives it up (an abort, or a
        // final answer fetched before it ended) will not ask again.
        ByPoller,
        // A blocking requester, woken by its end, fetches it; an abort does not change that.
        ByWaiter,
        // Nobody will fetch it: it is freed as it ends, or at once if it has ended.
        AsItEnds,
    };

    static RequestRelease of(bool waitedFor) { return {waitedFor ? ByWaiter : ByPoller}; }

    // Its poller has its final answer, or gave up on it, while it runs on.
    void givenUp()
    {
        if (by == ByPoller) {
            by = AsItEnds;
        }
    }
    // Its requester has left for good.
    void letGo() { by = AsItEnds; }
    bool asItEnds() const { return by == AsItEnds; }
    bool byWaiter() const { return by == ByWaiter; }

    Type by = ByPoller;
};

} // namespace Sercos::Master
