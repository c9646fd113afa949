#pragma once

#include "RefValueChain/Cam/CamPoint.hpp"

namespace RefValueChain {

// One segment of a segmented cam, between two neighbouring cam points, shaped by the
// law of its start point. A law computes a normalised curve over t = (x - x0)/dx in
// [0, 1]; positions are relative to the start point's y, slopes and curvatures absolute
// (dy/dx and d2y/dx2). The coefficients are computed once, at construction; an evaluation
// is a few multiplications.
class CamSegment {
public:
    CamSegment(const CamPoint& start, const CamPoint& end);
    CamSegment(const CamSegment&) = delete;
    CamSegment& operator=(const CamSegment&) = delete;
    virtual ~CamSegment() = default;

    // Extrema over the segment, in absolute slave units.
    virtual double calculateAndReturnMaxPositionOfCamSegment() const = 0;
    virtual double calculateAndReturnMinPositionOfCamSegment() const = 0;
    virtual double calculateAndReturnMaxSlopeOfCamSegment() const = 0;
    virtual double calculateAndReturnMinSlopeOfCamSegment() const = 0;
    virtual double calculateAndReturnMaxCurvatureOfCamSegment() const = 0;
    virtual double calculateAndReturnMinCurvatureOfCamSegment() const = 0;
    // t is the normalised master position.
    virtual double calculateCamPosition(double t) const = 0;
    virtual double calculateCamSlope(double t) const = 0;
    virtual double calculateCamCurvature(double t) const = 0;

    // Outside the segment: the nearer end's position, slope and curvature.
    double computeAndGetYValue(double x) const;
    double computeAndGetSlope(double x) const;
    double computeAndGetCurvature(double x) const;

    const CamPoint& getStartPointOfCam() const noexcept { return start_; }
    const CamPoint& getEndPointOfCam() const noexcept { return end_; }
    // Identity, not value: whether the given object is the stored end point itself.
    bool isGivenPointEqualToEndPointOfSegment(const CamPoint& point) const noexcept { return &point == &end_; }

protected:
    double normalizedPosition(double x) const;

    CamPoint start_;
    CamPoint end_;
    double deltaY_;
    double deltaX_;
    double s0_;
    double s1_;
    double c0_;
    double c1_;
    double reciprocalDeltaX_;
};

// Law 0: a straight line.
class StraightNormalized final : public CamSegment {
public:
    StraightNormalized(const CamPoint& start, const CamPoint& end) : CamSegment(start, end) {}

    double calculateAndReturnMaxPositionOfCamSegment() const override;
    double calculateAndReturnMinPositionOfCamSegment() const override;
    double calculateAndReturnMaxSlopeOfCamSegment() const override;
    double calculateAndReturnMinSlopeOfCamSegment() const override;
    double calculateAndReturnMaxCurvatureOfCamSegment() const override;
    double calculateAndReturnMinCurvatureOfCamSegment() const override;
    double calculateCamPosition(double t) const override;
    double calculateCamSlope(double t) const override;
    double calculateCamCurvature(double t) const override;
};

// Law 1: the quintic through both points with their slopes and curvatures.
class GeneralPoly5Normalized final : public CamSegment {
public:
    GeneralPoly5Normalized(const CamPoint& start, const CamPoint& end);

    double calculateAndReturnMaxPositionOfCamSegment() const override;
    double calculateAndReturnMinPositionOfCamSegment() const override;
    double calculateAndReturnMaxSlopeOfCamSegment() const override;
    double calculateAndReturnMinSlopeOfCamSegment() const override;
    double calculateAndReturnMaxCurvatureOfCamSegment() const override;
    double calculateAndReturnMinCurvatureOfCamSegment() const override;
    double calculateCamPosition(double t) const override;
    double calculateCamSlope(double t) const override;
    double calculateCamCurvature(double t) const override;

private:
    void calculateCamCoefficients();
    // The extremum of f over [0, 1] among the ends and the roots of the derivative of the
    // given degree (coefficients lowest first).
    template <typename F>
    double extremum(double atStart, double atEnd, const double* derivative, unsigned degree, F f, bool maximum) const;

    double a1_ = 0.0;
    double a2_ = 0.0;
    double a3_ = 0.0;
    double a4_ = 0.0;
    double a5_ = 0.0;
};

// Laws with a straight middle part: an unmodified law u on [0, 1] split at its middle,
// the halves stretched over [0, lambda*C] and [1 - lambda*(1 - C), 1], joined by a line.
class LambdaCCamSegment : public CamSegment {
public:
    double calculateAndReturnMaxPositionOfCamSegment() const override;
    double calculateAndReturnMinPositionOfCamSegment() const override;
    double calculateAndReturnMaxSlopeOfCamSegment() const override;
    double calculateAndReturnMinSlopeOfCamSegment() const override;
    double calculateAndReturnMaxCurvatureOfCamSegment() const override;
    double calculateAndReturnMinCurvatureOfCamSegment() const override;
    double calculateCamPosition(double t) const override;
    double calculateCamSlope(double t) const override;
    double calculateCamCurvature(double t) const override;

    virtual double calculateUnmodifiedCamPosition(double xi) const = 0;
    virtual double calculateUnmodifiedCamSlope(double xi) const = 0;
    virtual double calculateUnmodifiedCamCurvature(double xi) const = 0;
    virtual double getCenterSlope() const = 0;
    virtual double getMaxOfUnmodifiedCamCurvatureInLeftSection() const = 0;
    virtual double getMaxOfUnmodifiedCamCurvatureInRightSection() const = 0;
    virtual double getExtremaXOfCurvatureInLeftSection() const = 0;
    virtual double getExtremaXOfCurvatureInRightSection() const = 0;

protected:
    LambdaCCamSegment(const CamPoint& start, const CamPoint& end) : CamSegment(start, end) {}
    // Run by the laws' constructors, once the unmodified law can be asked.
    void calculateCamCoefficients();

    double lambda() const noexcept { return start_.curvedPortion; }
    double shiftC() const noexcept { return start_.inflexionPointShift; }

private:
    // The unmodified law's argument in the left part, and its mirror from the end in the right.
    double leftArgument(double t) const;
    double rightArgument(double t) const;
    double leftCurvature(double t) const;
    double rightCurvature(double t) const;
    double leftCurvatureExtremum() const;
    double rightCurvatureExtremum() const;

    double K_ = 0.0;
    double yL_ = 0.0;
    double xL_ = 0.0;
    double b_ = 0.0;
    double m_ = 0.0;
    double Y0_ = 0.0;
    double S_ = 0.0;
    double XR_ = 0.0;
    double X0_ = 0.0;
};

// Law 2: (1 - cos(pi*xi))/2.
class SimpleSineNormalized final : public LambdaCCamSegment {
public:
    SimpleSineNormalized(const CamPoint& start, const CamPoint& end);

    double calculateUnmodifiedCamPosition(double xi) const override;
    double calculateUnmodifiedCamSlope(double xi) const override;
    double calculateUnmodifiedCamCurvature(double xi) const override;
    double getCenterSlope() const override;
    double getMaxOfUnmodifiedCamCurvatureInLeftSection() const override;
    double getMaxOfUnmodifiedCamCurvatureInRightSection() const override;
    double getExtremaXOfCurvatureInLeftSection() const override;
    double getExtremaXOfCurvatureInRightSection() const override;
};

// Law 6: 10 xi^3 - 15 xi^4 + 6 xi^5.
class Poly5Normalized final : public LambdaCCamSegment {
public:
    Poly5Normalized(const CamPoint& start, const CamPoint& end);

    double calculateUnmodifiedCamPosition(double xi) const override;
    double calculateUnmodifiedCamSlope(double xi) const override;
    double calculateUnmodifiedCamCurvature(double xi) const override;
    double getCenterSlope() const override;
    double getMaxOfUnmodifiedCamCurvatureInLeftSection() const override;
    double getMaxOfUnmodifiedCamCurvatureInRightSection() const override;
    double getExtremaXOfCurvatureInLeftSection() const override;
    double getExtremaXOfCurvatureInRightSection() const override;
};

} // namespace RefValueChain
