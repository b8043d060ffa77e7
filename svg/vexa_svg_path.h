// Path data: the parsed "d" attribute as sub-paths of segments, one segment
// per drawing command, each flattening itself on demand at the largest
// drawing scale asked for so far.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raster/vexa_types.h"

namespace vexa {

enum TSvgPathSegType {
    stUnknown,
    stMove,
    stLine,
    stHorz,
    stVert,
    stArc,
    stQBezier,
    stCBezier,
    stQSpline,
    stCSpline,
    stClose
};

class TSvgSubPath;
class TSvgPath;

/// One drawing command of a sub-path.
class TSvgPathSeg {
public:
    TSvgPathSeg(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    virtual ~TSvgPathSeg() = default;
    TSvgPathSeg(const TSvgPathSeg &) = delete;
    TSvgPathSeg &operator=(const TSvgPathSeg &) = delete;

    /// Builds the flat path when it is empty (curves also when the sub-path's
    /// scale has grown past the one they were built for).
    virtual void EnsureFlatPath();
    virtual void BuildFlatPath() = 0;
    /// Multiplies every point by value (0 and 1 change nothing).
    virtual void ApplyScale(double value);
    /// The CtrlPts setter.
    virtual void AssignCtrlPts(TPathD value);
    /// Bounds of FirstPt followed by the control points.
    virtual TRectD GetCtrlBounds() const;
    /// The control points that lie on the path.
    virtual TPathD GetOnPathCtrlPts() const;
    virtual void Offset(double dx, double dy);
    virtual std::string GetStringDef(bool relative, int decimalPrec) const;
    /// Appends pts when their count is a whole number of repetitions.
    virtual bool ExtendSeg(const TPathD &pts);

    TSvgSubPath *Parent() const { return fParent; }
    TSvgPath *Owner() const { return fOwner; }
    int Index() const { return fIdx; }
    const TPointD &FirstPt() const { return fFirstPt; }
    const TPathD &FlatPath();
    TSvgPathSegType SegType() const { return fSegType; }
    const TPathD &CtrlPts() const { return fCtrlPts; }
    void SetCtrlPts(const TPathD &value) { AssignCtrlPts(value); }

protected:
    friend class TSvgSubPath;
    /// The segment before this one in the sub-path, or null.
    TSvgPathSeg *PrevSeg() const;
    /// A point written in path units (absolute, or relative to ref).
    std::string PointStr(const TPointD &pt, const TPointD *ref, int decimalPrec) const;

    TSvgSubPath *fParent;
    TSvgPath *fOwner;
    int fIdx;
    TPointD fFirstPt;
    TPathD fFlatPath;
    TSvgPathSegType fSegType = stUnknown;
    TPathD fCtrlPts;
    int fExtend = 0;
};

class TSvgStraightSeg : public TSvgPathSeg {
public:
    using TSvgPathSeg::TSvgPathSeg;
    void BuildFlatPath() override;
};

class TSvgCurvedSeg : public TSvgPathSeg {
public:
    TSvgCurvedSeg(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void EnsureFlatPath() override;
    /// The control point that a following S or T reflects.
    virtual TPointD GetLastCtrlPt() const;

    /// The scale the flat path was built for.
    double pendingScale = 1.0;

protected:
    /// 0.25 / pendingScale, raised for absurdly large geometry so that the
    /// number of points stays bounded; 0 when the geometry is unusable.
    double FlatTolerance(const TPointD *extra = nullptr) const;
};

class TSvgLSegment : public TSvgStraightSeg {
public:
    TSvgLSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgHSegment : public TSvgStraightSeg {
public:
    TSvgHSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgVSegment : public TSvgStraightSeg {
public:
    TSvgVSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgZSegment : public TSvgStraightSeg {
public:
    TSvgZSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgCSegment : public TSvgCurvedSeg {
public:
    TSvgCSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void BuildFlatPath() override;
    TPathD GetOnPathCtrlPts() const override;
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgQSegment : public TSvgCurvedSeg {
public:
    TSvgQSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void BuildFlatPath() override;
    TPathD GetOnPathCtrlPts() const override;
    std::string GetStringDef(bool relative, int decimalPrec) const override;
};

class TSvgSSegment : public TSvgCurvedSeg {
public:
    TSvgSSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void BuildFlatPath() override;
    TPathD GetOnPathCtrlPts() const override;
    std::string GetStringDef(bool relative, int decimalPrec) const override;
    /// The previous C or S segment's last control point, else FirstPt.
    TPointD ReflectedCtrlPt() const;
};

class TSvgTSegment : public TSvgCurvedSeg {
public:
    TSvgTSegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void BuildFlatPath() override;
    TPointD GetLastCtrlPt() const override;
    std::string GetStringDef(bool relative, int decimalPrec) const override;
    /// The previous Q or T segment's last control point, else FirstPt.
    TPointD ReflectedCtrlPt() const;
};

struct TArcInfo {
    TRectD rec; ///< bounds of the unrotated ellipse
    TPointD startPos;
    TPointD endPos;
    double rectAngle = 0; ///< rotation in radians
    bool sweepClockW = false;
};

class TSvgASegment : public TSvgCurvedSeg {
public:
    TSvgASegment(TSvgSubPath *parent, int idx, const TPointD &firstPt);
    void BuildFlatPath() override;
    void ApplyScale(double value) override;
    void AssignCtrlPts(TPathD value) override;
    void Offset(double dx, double dy) override;
    std::string GetStringDef(bool relative, int decimalPrec) const override;
    /// Sets the arc and derives its five control points.
    void SetArcInfo(const TArcInfo &info);
    const TArcInfo &ArcInfo() const { return fArcInfo; }
    void ReverseArc();
    double GetStartAngle() const;
    double GetEndAngle() const;

private:
    void GetCtrlPtsFromArcInfo();

    bool fRectTop = false;
    bool fRectLeft = false;
    TArcInfo fArcInfo;
};

/// A run of segments from the first drawing command after a move to the next
/// move or close.
class TSvgSubPath {
public:
    explicit TSvgSubPath(TSvgPath *parent);
    ~TSvgSubPath();
    TSvgSubPath(const TSvgSubPath &) = delete;
    TSvgSubPath &operator=(const TSvgSubPath &) = delete;

    void Clear();
    void Offset(double dx, double dy);
    TPointD GetFirstPt() const;
    TPointD GetLastPt() const;
    /// Bounds of the segments' current flat paths (after GetFlattenedPath).
    TRectD GetBounds() const;
    TSvgPathSeg *AddCSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddHSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddLSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddQSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddSSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddTSeg(const TPointD &startPt, const TPathD &pts);
    TSvgPathSeg *AddVSeg(const TPointD &startPt, const TPathD &pts);
    TSvgASegment *AddASeg(const TPointD &startPt, const TPointD &endPt, const TRectD &rect,
                          double angle, bool isClockwise);
    TSvgPathSeg *AddZSeg(const TPointD &endPt, const TPointD &firstPt);
    /// Adds a segment of the given type (throws "TSvgSubPath.AddSeg error" for
    /// a type without a segment class).
    TSvgPathSeg *AddSeg(TSvgPathSegType segType, const TPointD &startPt, TPathD pts);
    TSvgPathSeg *GetLastSeg() const;
    bool DeleteLastSeg();
    TSvgPathSeg *GetSeg(int index) const;
    /// The joined flat paths of all segments at (at least) this scale.
    TPathD GetFlattenedPath(double pendingScale);
    /// The first point and every segment's on-path control points.
    TPathD GetSimplePath() const;
    std::string GetMoveStrDef(bool relative, int decimalPrec) const;
    std::string GetStringDef(bool relative, int decimalPrec) const;
    /// Gives back spare segment capacity.
    void Trim();
    void Reserve(int segsCapacity);

    TSvgPath *Parent() const { return fParent; }
    const TPointD &PathOffset() const { return fPathOffset; }
    int Count() const { return fSegsCount; }
    double PendingScale() const { return fPendingScale; }

    bool isClosed = false;

private:
    friend class TSvgPathSeg;
    friend class TSvgCurvedSeg;
    friend class TSvgPath;
    template <class T> T *Append(std::unique_ptr<T> seg);

    TSvgPath *fParent;
    std::vector<std::unique_ptr<TSvgPathSeg>> fSegs;
    double fPendingScale = 0;
    TPointD fPathOffset;
    int fSegsCount = 0;
};

/// The parsed value of a path's "d" attribute.
class TSvgPath {
public:
    TSvgPath() = default;
    ~TSvgPath() = default;
    TSvgPath(const TSvgPath &) = delete;
    TSvgPath &operator=(const TSvgPath &) = delete;

    /// Replaces the content; stops at the first byte it cannot use and keeps
    /// every segment completed before it.
    void Parse(std::string_view value);
    void Clear();
    /// Throws "TSvgPath.GetPath range error" outside 0..Count-1.
    TSvgSubPath *GetPath(int index) const;
    TSvgSubPath *AddPath(int SegsCapacity = 0);
    void DeleteSubPath(TSvgSubPath *subPath);
    /// Scales and then moves every point; Scale and Offset keep the totals so
    /// that GetStringDef still writes the path in its own units.
    void ScaleAndOffset(double scale, int dx, int dy);
    std::string GetStringDef(bool relative, int decimalPrec);
    /// Bounds of all sub-paths flattened at scale 1.
    TRectD Bounds() const;
    TRectD CtrlBounds() const;

    double Scale() const { return fPathScale; }
    const TPointD &Offset() const { return fPathOffs; }
    int Count() const { return static_cast<int>(fSubPaths.size()); }
    TSvgSubPath *operator[](int index) const { return GetPath(index); }

private:
    friend class TSvgPathSeg;
    double fPathScale = 1.0;
    TPointD fPathOffs;
    std::vector<std::unique_ptr<TSvgSubPath>> fSubPaths;
};

} // namespace vexa
