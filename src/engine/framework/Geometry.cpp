/*
 * Stateless 2D and 3D helpers for screen rectangles, segments, angles, circles and motion:
 * distance, containment and overlap tests, a time-to-reach solver, and the wrapping and clamping
 * of coordinates. Several overloads only unpack a Point or SDL_Rect and forward to one core
 * version.
 */
#include "Geometry.h"

#include <cmath>

float LineLengthSqr(float x1, float y1, float x2, float y2)
{
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

float LineLength(float x1, float y1, float x2, float y2)
{
    return std::sqrt(LineLengthSqr(x1, y1, x2, y2));
}

bool operator==(const SDL_Rect& a, const SDL_Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool operator!=(const SDL_Rect& a, const SDL_Rect& b)
{
    return !(a == b);
}

bool IsInBound(Sint32 x, Sint32 y, Sint32 left, Sint32 top, Sint32 width, Sint32 height)
{
    // 64-bit sums: left + width must not overflow for extreme rectangles.
    return left < x && x < static_cast<int64_t>(left) + width && top < y && y < static_cast<int64_t>(top) + height;
}

bool IsInBound(const Point& p, Sint32 left, Sint32 top, Sint32 width, Sint32 height)
{
    return IsInBound(p.x, p.y, left, top, width, height);
}

bool IsInBound(Sint32 x, Sint32 y, const SDL_Rect& r)
{
    return IsInBound(x, y, r.x, r.y, r.w, r.h);
}

bool IsInBound(const Point& p, const SDL_Rect& r)
{
    return IsInBound(p.x, p.y, r.x, r.y, r.w, r.h);
}

bool Line1DIntersect(float L1P1, float L1P2, float L2P1, float L2P2)
{
    float lo1 = std::fmin(L1P1, L1P2), hi1 = std::fmax(L1P1, L1P2);
    float lo2 = std::fmin(L2P1, L2P2), hi2 = std::fmax(L2P1, L2P2);
    return lo1 <= hi2 && lo2 <= hi1;
}

bool LineBoxIntersect(const Point2D& p1, const Point2D& p2, const SDL_Rect& Box)
{
    float BoxRight = static_cast<float>(Box.x + Box.w);
    float BoxBottom = static_cast<float>(Box.y + Box.h);
    // A non-vertical segment is tested through the line it lies on, evaluated at the box's left
    // and right edges. For (0,0)-(10,10) and a box at x 2, y 5, w 2, h 2, the line gives y 2 to 4
    // there, which misses 5 to 7, so the result is false.
    if (p1.x != p2.x)
    {
        if (!Line1DIntersect(p1.x, p2.x, Box.x, BoxRight))
            return false;
        float k = (p2.y - p1.y) / (p2.x - p1.x);
        float m = p1.y - p1.x * k;
        float y1 = Box.x * k + m;
        float y2 = BoxRight * k + m;
        return Line1DIntersect(y1, y2, Box.y, BoxBottom);
    }
    // A vertical segment meets the box when its x lies within the box's closed width and its y
    // span overlaps the box's.
    return p1.x >= Box.x && p1.x <= BoxRight && Line1DIntersect(p1.y, p2.y, Box.y, BoxBottom);
}

float GetAngle(float x, float y)
{
    const double TwoPi = 6.2831853;
    double dx = x, dy = y;
    // Each quadrant picks the inverse function that suits it. (0,-1) falls in the third branch, 2π
    // minus acos(0), about 4.712. The final return is reached only when a component is NaN.
    if (dx >= 0 && dy >= 0)
        return static_cast<float>(std::asin(dy));
    if (dx <= 0 && dy >= 0)
        return static_cast<float>(std::acos(dx));
    if (dx <= 0 && dy <= 0)
        return static_cast<float>(TwoPi - std::acos(dx));
    if (dx >= 0 && dy <= 0)
        return static_cast<float>(std::asin(dy) + TwoPi);
    return 0.0f;
}

double Collision(double Start, double Velocity, double Acceleration, double Goal)
{
    if (Start == Goal)
        return 0.0;
    double Way = Goal - Start;
    if (Acceleration != 0.0)
    {
        // Solves Start + Velocity·t + Acceleration·t²/2 = Goal after dividing by Acceleration, and
        // takes the earlier root unless it is negative. With Start 0, Goal 10, Velocity 0 and
        // Acceleration 5 the roots are -2 and 2, so the result is 2000.
        double VA = Velocity / Acceleration;
        double WA = Way / Acceleration;
        double D = VA * VA + 2.0 * WA;
        if (D < 0.0)
            return -1.0;
        double S = std::sqrt(D);
        double t = -VA - S;
        if (t < 0.0)
        {
            t = S - VA;
            if (t < 0.0)
                return -1.0;
        }
        // The factor 1000 turns t into the milliseconds the header promises.
        return t * 1000.0;
    }
    if (Velocity == 0.0)
        return -1.0;
    // Without acceleration, motion away from Goal never reaches it.
    if ((Way < 0.0 && Velocity > 0.0) || (Way > 0.0 && Velocity < 0.0))
        return -1.0;
    return Way / Velocity * 1000.0;
}

bool CircleIntersect(const Point2D& c1, float r1, const Point2D& c2, float r2)
{
    // Touching circles count as intersecting.
    return (r1 + r2) * (r1 + r2) >= c1.DistanceSq(c2);
}

bool CircleIntersect(const Point3D& c1, float r1, const Point3D& c2, float r2)
{
    // z is ignored, so the circles are compared in the x-y plane only.
    return CircleIntersect(Point2D(c1.x, c1.y), r1, Point2D(c2.x, c2.y), r2);
}

bool SphereIntersect(const Point3D& c1, float r1, const Point3D& c2, float r2)
{
    float dx = c2.x - c1.x, dy = c2.y - c1.y, dz = c2.z - c1.z;
    return (r1 + r2) * (r1 + r2) >= dx * dx + dy * dy + dz * dz;
}

bool XOR(bool a, bool b)
{
    return a != b;
}

bool CutOff(float& v, float low, float high)
{
    float Range = high - low;
    if (!std::isfinite(v) || !(Range > 0.0f) || !std::isfinite(Range))
    {
        // Nothing sensible to wrap into: settle on the lower bound rather
        // than loop forever.
        v = low;
        return true;
    }
    if (v >= low && v < high)
        return true;
    // fmod instead of repeated steps, so huge values finish at once.
    double r = std::fmod(static_cast<double>(v) - low, static_cast<double>(Range));
    if (r < 0.0)
        r += Range;
    float Result = static_cast<float>(low + r);
    if (Result >= high)  // rounding at the top edge
        Result = low;
    v = Result;
    return true;
}

void SetBound(float& x, float& y, float minX, float minY, float maxX, float maxY)
{
    // When minX exceeds maxX the second test wins and x ends at maxX.
    if (x < minX) x = minX;
    if (x > maxX) x = maxX;
    if (y < minY) y = minY;
    if (y > maxY) y = maxY;
}

void SetBound(Sint16& x, Sint16& y, Sint32 minX, Sint32 minY, Sint32 maxX, Sint32 maxY)
{
    if (x < minX) x = static_cast<Sint16>(minX);
    if (x > maxX) x = static_cast<Sint16>(maxX);
    if (y < minY) y = static_cast<Sint16>(minY);
    if (y > maxY) y = static_cast<Sint16>(maxY);
}

void SetBound(Point& p, Sint32 minX, Sint32 minY, Sint32 maxX, Sint32 maxY)
{
    SetBound(p.x, p.y, minX, minY, maxX, maxY);
}
