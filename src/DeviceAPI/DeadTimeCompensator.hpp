#pragma once

namespace DeviceAPI {

// Extrapolates a position over the device's dead time along its velocity: a positive
// delay looks ahead, a negative one back. The delay stays within [-0.1, 0.1] seconds.
class DeadTimeCompensator {
public:
    static constexpr double MaximumDelay = 0.1;

    DeadTimeCompensator() noexcept = default;
    virtual ~DeadTimeCompensator() = default;

    double compensatePosition(double position, double velocity) const noexcept { return position + velocity * delay; }
    // A delay outside the range, or no number at all, is refused and the old one kept.
    void setDelayToCompensate(double newDelay);
    double getDelayToCompensate() const noexcept { return delay; }

private:
    double delay = 0.0;
};

} // namespace DeviceAPI
