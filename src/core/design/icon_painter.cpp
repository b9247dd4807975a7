/*
 * Turns SVG path data into a QPainterPath and paints it as an icon scaled to the item. setPath()
 * looks the text up in a cache shared by all painters and parses it through PathReader only on a
 * miss; the other setters just store a value, signal the change and ask for a repaint. PathReader
 * walks the text once, applying one command at a time and carrying the current point, the
 * subpath's start and the last control point from one to the next. Arcs are converted to cubic
 * curves.
 */
#include "core/design/icon_painter.h"

#include <QHash>
#include <QPainter>
#include <QtMath>
#include <cmath>

namespace zilo::design {

namespace {

// Holds a reference to the text, not a copy, so the string must outlive the reader.
class PathReader {
public:
    explicit PathReader(const QString& data) : s_(data) {}

    // Stops at the first thing it cannot read and returns what was drawn up to there, so damaged
    // data gives a partial path rather than an error.
    QPainterPath read() {
        QChar command;
        while (true) {
            skipSeparators();
            if (atEnd()) break;
            if (s_[i_].isLetter()) {
                command = s_[i_++];
            } else if (command.isNull()) {
                break;  // numbers before any command
            }
            // A command's arguments may repeat; a repeated moveto continues as lineto.
            if (!apply(command)) break;
            if (command == 'M') command = 'L';
            if (command == 'm') command = 'l';
            // Z takes no arguments. If it stayed current, a number after it would apply Z again
            // and again without moving i_, and the loop would not end.
            if (command == 'Z' || command == 'z') command = QChar();
        }
        return path_;
    }

private:
    bool atEnd() const { return i_ >= s_.size(); }
    void skipSeparators() {
        while (!atEnd() && (s_[i_].isSpace() || s_[i_] == ',')) ++i_;
    }
    // Ends at the first character that cannot continue the number, so separators are optional:
    // "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and .5. An 'e' counts as an exponent only when
    // digits follow. If no digit is found, i_ goes back to the start.
    bool number(qreal& out) {
        skipSeparators();
        const qsizetype start = i_;
        if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        bool digits = false, dot = false;
        while (!atEnd()) {
            const QChar c = s_[i_];
            if (c.isDigit()) { digits = true; ++i_; }
            else if (c == '.' && !dot) { dot = true; ++i_; }
            else break;
        }
        if (digits && !atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            qsizetype j = i_ + 1;
            if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
            if (j < s_.size() && s_[j].isDigit()) {
                i_ = j;
                while (!atEnd() && s_[i_].isDigit()) ++i_;
            }
        }
        if (!digits) { i_ = start; return false; }
        bool ok = false;
        out = s_.mid(start, i_ - start).toDouble(&ok);
        return ok;
    }
    // Takes exactly one character, as arc flags may be packed against what follows: in "a1 1 0 012
    // 3" the flags are 0 and 1 and the end point is 2, 3.
    bool flag(bool& out) {
        skipSeparators();
        if (atEnd() || (s_[i_] != '0' && s_[i_] != '1')) return false;
        out = s_[i_++] == '1';
        return true;
    }
    // cur_ moves only once a command has all its arguments, so each relative point of a curve is
    // measured from the curve's start.
    bool point(QPointF& p, bool relative) {
        qreal x, y;
        if (!number(x) || !number(y)) return false;
        p = relative ? cur_ + QPointF(x, y) : QPointF(x, y);
        return true;
    }

    // Consumes one set of arguments. They are read in full before path_ or cur_ changes, so a
    // command that is cut short draws nothing.
    bool apply(QChar command) {
        const bool rel = command.isLower();
        switch (command.toUpper().unicode()) {
        case 'M': {
            QPointF p;
            if (!point(p, rel)) return false;
            path_.moveTo(p);
            cur_ = start_ = p;
            lastControl_ = cur_;
            return true;
        }
        case 'L': {
            QPointF p;
            if (!point(p, rel)) return false;
            path_.lineTo(p);
            cur_ = lastControl_ = p;
            return true;
        }
        case 'H': {
            qreal x;
            if (!number(x)) return false;
            cur_.setX(rel ? cur_.x() + x : x);
            path_.lineTo(cur_);
            lastControl_ = cur_;
            return true;
        }
        case 'V': {
            qreal y;
            if (!number(y)) return false;
            cur_.setY(rel ? cur_.y() + y : y);
            path_.lineTo(cur_);
            lastControl_ = cur_;
            return true;
        }
        case 'C':
        case 'S': {
            QPointF c1, c2, p;
            if (command.toUpper() == 'C') {
                if (!point(c1, rel)) return false;
            } else {
                // The smooth form mirrors the last control point about the current point: with
                // cur_ (10,10) and lastControl_ (8,6) it gives (12,14). After a move, line or arc
                // both are equal, so the control point is the current point itself.
                c1 = cur_ * 2 - lastControl_;
            }
            if (!point(c2, rel) || !point(p, rel)) return false;
            path_.cubicTo(c1, c2, p);
            lastControl_ = c2;
            cur_ = p;
            return true;
        }
        case 'Q':
        case 'T': {
            QPointF c, p;
            if (command.toUpper() == 'Q') {
                if (!point(c, rel)) return false;
            } else {
                c = cur_ * 2 - lastControl_;
            }
            if (!point(p, rel)) return false;
            path_.quadTo(c, p);
            lastControl_ = c;
            cur_ = p;
            return true;
        }
        case 'A': {
            qreal rx, ry, angle;
            bool large, sweep;
            QPointF p;
            if (!number(rx) || !number(ry) || !number(angle) || !flag(large) || !flag(sweep) || !point(p, rel))
                return false;
            arcTo(rx, ry, angle, large, sweep, p);
            cur_ = lastControl_ = p;
            return true;
        }
        case 'Z':
            path_.closeSubpath();
            // Relative commands after a close are measured from the subpath's start.
            cur_ = lastControl_ = start_;
            return true;
        default:
            return false;
        }
    }

    // The endpoint arc of SVG, turned into its centre form and drawn as an ellipse segment.
    void arcTo(qreal rx, qreal ry, qreal angleDeg, bool large, bool sweep, const QPointF& to) {
        const QPointF from = cur_;
        if (from == to) return;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0 || ry == 0) {
            path_.lineTo(to);
            return;
        }
        const qreal phi = qDegreesToRadians(angleDeg);
        const qreal cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        // Half the chord, rotated into the ellipse's own axes; x1p and y1p are the start point as
        // seen from the chord's middle.
        const qreal dx2 = (from.x() - to.x()) / 2, dy2 = (from.y() - to.y()) / 2;
        const qreal x1p = cosPhi * dx2 + sinPhi * dy2;
        const qreal y1p = -sinPhi * dx2 + cosPhi * dy2;
        // Above 1 the radii are too short to span the two points. Both grow by the square root: a
        // chord of 4 with radii 1 gives 4, so the radii become 2.
        const qreal lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const qreal num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const qreal den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        // Two ellipses pass through both points and the sign picks one centre. From (0,0) to (1,1)
        // with radii 1, small arc and sweep set, coef is 1 and the centre is (0,1). The lower
        // bound of 0 absorbs rounding when the radii only just reach.
        const qreal coef = (large != sweep ? 1 : -1) * std::sqrt(std::max<qreal>(0, num / den));
        const qreal cxp = coef * rx * y1p / ry;
        const qreal cyp = -coef * ry * x1p / rx;
        const qreal cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
        const qreal cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;
        // Signed angle from u to v, between -180 and 180 degrees, from their cross and dot
        // products.
        auto angleOf = [](qreal ux, qreal uy, qreal vx, qreal vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const qreal theta1 = angleOf(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
        qreal delta = angleOf((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
        // The sweep flag fixes the direction, so an angle of the wrong sign goes the other way
        // round: with sweep set, -90 degrees becomes 270, drawn below in three pieces.
        if (!sweep && delta > 0) delta -= 2 * M_PI;
        if (sweep && delta < 0) delta += 2 * M_PI;

        // Cubic pieces of at most 90 degrees along the ellipse, in SVG's own angle sense.
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
        const qreal step = delta / pieces;
        // Length of the control arms for a piece, relative to the radius; for 90 degrees it is
        // about 0.5523.
        const qreal k = 4.0 / 3.0 * std::tan(step / 4);
        auto place = [&](qreal x, qreal y) {
            return QPointF(cx + cosPhi * x - sinPhi * y, cy + sinPhi * x + cosPhi * y);
        };
        qreal a = theta1;
        for (int n = 0; n < pieces; ++n) {
            const qreal b = a + step;
            const QPointF c1 = place(rx * (std::cos(a) - k * std::sin(a)), ry * (std::sin(a) + k * std::cos(a)));
            const QPointF c2 = place(rx * (std::cos(b) + k * std::sin(b)), ry * (std::sin(b) - k * std::cos(b)));
            // The last piece ends on the given point itself, so rounding leaves no gap to the next
            // command.
            const QPointF end = n == pieces - 1 ? to : place(rx * std::cos(b), ry * std::sin(b));
            path_.cubicTo(c1, c2, end);
            a = b;
        }
    }

    const QString& s_;
    qsizetype i_ = 0;
    QPainterPath path_;
    QPointF cur_, start_, lastControl_;
};

}  // namespace

QPainterPath parseSvgPath(const QString& data) { return PathReader(data).read(); }

IconPainter::IconPainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// Cached entries stay until the program ends, and text that fails to parse is cached with whatever
// part could be read.
void IconPainter::setPath(const QString& path) {
    if (path == pathData_) return;
    pathData_ = path;
    // The same few dozen paths are drawn everywhere: parse each once.
    static QHash<QString, QPainterPath> cache;
    auto it = cache.constFind(path);
    if (it == cache.constEnd()) it = cache.insert(path, parseSvgPath(path));
    path_ = *it;
    emit pathChanged();
    update();
}

void IconPainter::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void IconPainter::setFilled(bool filled) {
    if (filled == filled_) return;
    filled_ = filled;
    emit filledChanged();
    update();
}

void IconPainter::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(width, strokeWidth_)) return;
    strokeWidth_ = width;
    emit strokeWidthChanged();
    update();
}

void IconPainter::paint(QPainter* painter) {
    if (path_.isEmpty() || width() <= 0 || height() <= 0) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Path data is laid out in a 24 by 24 box. Each axis scales by itself, so an item that is not
    // square stretches the icon, and the pen scales too: a stroke of 2 is 4 wide in a 48 by 48
    // item.
    painter->scale(width() / 24.0, height() / 24.0);
    QPen pen(color_, strokeWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(filled_ ? QBrush(color_) : QBrush(Qt::NoBrush));
    painter->drawPath(path_);
    painter->restore();
}

}  // namespace zilo::design
