#pragma once

#include <utility>

namespace RefValueChain {

class AxisIf;

// How an axis reaches what follows it when it stops at once, without a ramp its followers
// could keep to: a feedback axis whose encoder goes, a coordinate axis whose drive goes,
// stands where it stood from the next cycle on. The chain-element manager gives it to the
// axes it creates.
class AxisFollowersIf {
public:
    // Keeps every element of the chain from being calculated until releaseChain(), so that
    // a change of the axis and the end of its followers reach the motion cycle as one.
    // Recursive; the caller holds no axis lock (the chain's elements take theirs inside).
    virtual void holdChain() = 0;
    virtual void releaseChain() = 0;
    // With the chain held: every job that follows the axis synchronously ends as for a
    // deleted master (its axis's error stop with 25), and so do the followers of a logical
    // encoder on the axis, which stands with it. What only watches the axis sees it stand.
    // `what` says what happened to the axis; a follower's error stop is traced with it.
    virtual void endFollowersOfAxisStoppingAtOnce(const AxisIf& axis, const char* what) = 0;

protected:
    ~AxisFollowersIf() = default;
};

// Holds the chain for a scope (released on every way out); nothing for an axis without
// followers to tell (an axis of its own).
class FollowersChainHold {
public:
    explicit FollowersChainHold(AxisFollowersIf* followers) : followers_(followers)
    {
        if (followers_ != nullptr) {
            followers_->holdChain();
        }
    }
    FollowersChainHold(const FollowersChainHold&) = delete;
    FollowersChainHold& operator=(const FollowersChainHold&) = delete;
    ~FollowersChainHold()
    {
        if (followers_ != nullptr) {
            try {
                followers_->releaseChain();
            } catch (...) {
                // Another exception is already on its way.
            }
        }
    }
    // Reports a failed release.
    void release()
    {
        if (AxisFollowersIf* const followers = std::exchange(followers_, nullptr)) {
            followers->releaseChain();
        }
    }

private:
    AxisFollowersIf* followers_;
};

} // namespace RefValueChain
