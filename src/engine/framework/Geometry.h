#ifndef TV_FRAMEWORK_GEOMETRY_H
#define TV_FRAMEWORK_GEOMETRY_H

#include <SDL/SDL.h>

// Float 2D point; component-wise arithmetic.
struct Point2D
{
    float x = 0.0f;
    float y = 0.0f;

    Point2D() = default;
    Point2D(float X, float Y) : x(X), y(Y) {}

    Point2D& operator+=(const Point2D& p) { x += p.x; y += p.y; return *this; }
    Point2D& operator-=(const Point2D& p) { x -= p.x; y -= p.y; return *this; }
    Point2D& operator*=(const Point2D& p) { x *= p.x; y *= p.y; return *this; }
    Point2D& operator*=(float f) { x *= f; y *= f; return *this; }
    Point2D& operator/=(float f) { x /= f; y /= f; return *this; }
    Point2D operator+(const Point2D& p) const { return Point2D(x + p.x, y + p.y); }
    Point2D operator-(const Point2D& p) const { return Point2D(x - p.x, y - p.y); }
    Point2D operator*(const Point2D& p) const { return Point2D(x * p.x, y * p.y); }
    Point2D operator*(float f) const { return Point2D(x * f, y * f); }
    Point2D operator/(float f) const { return Point2D(x / f, y / f); }

    float DistanceSq(const Point2D& p) const
    {
        float dx = p.x - x, dy = p.y - y;
        return dx * dx + dy * dy;
    }
};

struct Point3D
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    Point3D() = default;
    Point3D(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
};

// Integer screen point.
struct Point
{
    Sint16 x = 0;
    Sint16 y = 0;
    Point() = default;
    Point(Sint16 X, Sint16 Y) : x(X), y(Y) {}
};

// A screen mode.
struct sResolution
{
    Sint16 Width = 0;
    Sint16 Height = 0;
    Uint8 bpp = 0;
};

float LineLengthSqr(float x1, float y1, float x2, float y2);
float LineLength(float x1, float y1, float x2, float y2);

bool operator==(const SDL_Rect& a, const SDL_Rect& b);
bool operator!=(const SDL_Rect& a, const SDL_Rect& b);

// Strictly inside: points on any edge are outside.
bool IsInBound(Sint32 x, Sint32 y, Sint32 left, Sint32 top, Sint32 width, Sint32 height);
bool IsInBound(const Point& p, Sint32 left, Sint32 top, Sint32 width, Sint32 height);
bool IsInBound(Sint32 x, Sint32 y, const SDL_Rect& r);
bool IsInBound(const Point& p, const SDL_Rect& r);

// The closed intervals of the two pairs (either order) overlap or touch.
bool Line1DIntersect(float L1P1, float L1P2, float L2P1, float L2P2);
bool LineBoxIntersect(const Point2D& p1, const Point2D& p2, const SDL_Rect& Box);

// Angle in radians of a unit direction, in [0, 6.2831853).
float GetAngle(float x, float y);

// Milliseconds until Start moving with Velocity under Acceleration first
// reaches Goal; -1 when it never does.
double Collision(double Start, double Velocity, double Acceleration, double Goal);

bool CircleIntersect(const Point2D& c1, float r1, const Point2D& c2, float r2);
bool CircleIntersect(const Point3D& c1, float r1, const Point3D& c2, float r2);
bool SphereIntersect(const Point3D& c1, float r1, const Point3D& c2, float r2);

bool XOR(bool a, bool b);

// Wraps v into [low, high). Always returns true.
bool CutOff(float& v, float low, float high);

void SetBound(float& x, float& y, float minX, float minY, float maxX, float maxY);
void SetBound(Sint16& x, Sint16& y, Sint32 minX, Sint32 minY, Sint32 maxX, Sint32 maxY);
void SetBound(Point& p, Sint32 minX, Sint32 minY, Sint32 maxX, Sint32 maxY);

#endif
