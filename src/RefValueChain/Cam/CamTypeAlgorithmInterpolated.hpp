#pragma once

#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamTypeAlgorithmIf.hpp"

#include <cstdint>

namespace RefValueChain {

// The four cams over a PLC table, read in place every cycle. Each evaluates one segment
// built on the stack between two neighbouring entries; none computes extrema ("not
// implemented").

// Slave positions over equidistant master positions between a minimum and a maximum.
class CamTypeAlgorithmInterpolatedLinear : public CamTypeAlgorithmIf {
public:
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void prepare(const Physics::MovementValues& start) override;
    Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) override;
    ProfileExtrema calculateAndReturnProfileExtremaValues(double masterVelocity,
                                                          double masterAcceleration) const override;
    const CamPoint& getStartPoint() const override { return startPoint_; }
    const CamPoint& getEndPoint() const override { return endPoint_; }

private:
    CamPoint pointAt(std::uint32_t index) const;

    const double* table_ = nullptr;
    std::uint32_t count_ = 0;
    double masterStep_ = 0.0;
    double minimumMasterPosition_ = 0.0;
    double maximumMasterPosition_ = 0.0;
    CamPoint startPoint_;
    CamPoint endPoint_;
};

// Common part of the kinds over a table of x values: the segment search, binary on the
// first evaluation after setParameters and linear from the segment found last afterwards.
class CamTypeAlgorithmSearchedTable : public CamTypeAlgorithmIf {
public:
    void prepare(const Physics::MovementValues& start) override;
    ProfileExtrema calculateAndReturnProfileExtremaValues(double masterVelocity,
                                                          double masterAcceleration) const override;
    const CamPoint& getStartPoint() const override { return startPoint_; }
    const CamPoint& getEndPoint() const override { return endPoint_; }

    // The segment whose entries i and i + 1 enclose xm; x must rise strictly across the
    // entries the search passes, else RefPosGeneratorException_XValuesNotStrictlyMonotonic.
    std::uint32_t searchCamSegment(double xm);
    std::uint32_t searchCamSegmentBinary(double xm) const;
    std::uint32_t searchCamSegmentLinear(double xm, std::uint32_t from) const;
    std::uint32_t getLastFoundSegment() const noexcept { return lastFound_; }

protected:
    // Stores what every kind stores; the kinds validate before.
    void takeTable(const void* table, std::uint32_t count, double (*xOf)(const void*, std::uint32_t),
                   const CamPoint& start, const CamPoint& end);
    double xAt(std::uint32_t index) const { return xOf_(table_, index); }
    std::uint32_t count() const noexcept { return count_; }
    bool isOutside(double xm) const { return xm < startPoint_.x || xm > endPoint_.x; }
    Physics::MovementValues endValues(const Physics::MovementValues& master) const;
    static Physics::MovementValues slaveValues(const Physics::MovementValues& master, double y, double slope,
                                               double curvature);

    const void* table_ = nullptr;
    std::uint32_t count_ = 0;
    bool firstSearch_ = true;
    std::uint32_t lastFound_ = 0;
    CamPoint startPoint_;
    CamPoint endPoint_;

private:
    double (*xOf_)(const void*, std::uint32_t) = nullptr;
};

class CamTypeAlgorithmInterpolatedLinearNonEquidistant : public CamTypeAlgorithmSearchedTable {
public:
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) override;

private:
    const InterpolationPointXY* entries() const { return static_cast<const InterpolationPointXY*>(table_); }
};

class CamTypeAlgorithmInterpolatedPoly5 : public CamTypeAlgorithmSearchedTable {
public:
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) override;

private:
    const InterpolationPointXYVA* entries() const { return static_cast<const InterpolationPointXYVA*>(table_); }
};

// A natural cubic spline for tables of at most 100 entries, prepared once per start in
// fixed arrays inside the object; piecewise cubic Hermite for larger tables.
class CamTypeAlgorithmInterpolatedCubicNonEquidistant : public CamTypeAlgorithmSearchedTable {
public:
    static constexpr std::uint32_t MaximumSplinePoints = 100;
    static constexpr std::uint32_t MaximumPoints = 8096;
    static constexpr std::uint32_t ModeSet = 3;
    static constexpr std::uint32_t ModeStandardSpline = 4;
    static constexpr std::uint32_t ModeHermite = 5;

    void setParameters(const MotionAlgorithmParameters* parameters) override;
    void prepare(const Physics::MovementValues& start) override;
    Physics::MovementValues calculateSlaveValuesForMasterValues(Physics::MovementValues master) override;

    std::uint32_t getModeState() const noexcept { return modeState_; }

private:
    const InterpolationPointXY* entries() const { return static_cast<const InterpolationPointXY*>(table_); }
    void prepareStandardSpline();
    Physics::MovementValues evaluateSpline(const Physics::MovementValues& master);
    Physics::MovementValues evaluateHermite(const Physics::MovementValues& master);
    double hermiteSlope(std::uint32_t k) const;

    Physics::MovementValues lastResult_;
    std::uint32_t modeState_ = ModeSet;
    double secondDerivative_[MaximumSplinePoints] = {};
    double firstDerivative_[MaximumSplinePoints] = {};
    // Working arrays of the preparation.
    double diagonal_[MaximumSplinePoints] = {};
    double rightSide_[MaximumSplinePoints] = {};
    bool strictlyIncreasing_ = false;
};

} // namespace RefValueChain
