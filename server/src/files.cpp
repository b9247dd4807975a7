/*
 * Builds complete image, PDF, ZIP, DOCX, XLSX, WAV and AVI files in memory and returns their
 * bytes. The binary containers are put together by appending little-endian fields through put16()
 * and put32(), so the order of the calls is the file layout. docx() and xlsx() produce XML parts
 * and pass them to zip(), which takes its checksums from crc32(), while avi() gets its frames from
 * picture(). Sizes and offsets are taken from the buffers as they grow, so a field added or moved
 * in one place can shift values recorded elsewhere.
 */
#include "files.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QtEndian>
#include <cmath>
#include <random>
#include <vector>

namespace devserver::files {

namespace {

// The value is put into little-endian order before its raw bytes are copied, so 0x1234 is written
// as 34 12 on any host.
void put16(QByteArray &b, quint16 v) {
    v = qToLittleEndian(v);
    b.append(reinterpret_cast<const char *>(&v), 2);
}
void put32(QByteArray &b, quint32 v) {
    v = qToLittleEndian(v);
    b.append(reinterpret_cast<const char *>(&v), 4);
}

// Table-driven CRC-32 as ZIP expects it, working from the lowest bit up. The table is filled on
// the first call and kept for later ones. Empty data gives 0, because the start value and the
// final XOR cancel out.
quint32 crc32(const QByteArray &data) {
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// HTML escaping serves for XML here because it produces &lt;, &gt;, &amp; and &quot;, which XML
// predefines too.
QString xmlEscape(const QString &s) { return s.toHtmlEscaped(); }

}  // namespace

// Draws the scene parameters from the seed first, then colours each pixel by its position, and
// finally encodes the image. A format Qt cannot write, or a zero width or height, gives an empty
// array, since the result of save() is not checked.
QByteArray picture(int width, int height, quint32 seed, const char *format, int quality, bool grain) {
    // A landscape: sky gradient, a sun, two rows of hills; grain makes it a large, detailed file.
    std::mt19937 rng(seed);
    // The order of these draws is part of the result: adding, removing or swapping one changes the
    // picture for every seed.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double hue = u(rng) * 360.0;
    const double sunX = 0.2 + 0.6 * u(rng), sunY = 0.15 + 0.2 * u(rng), sunR = 0.06 + 0.06 * u(rng);
    const double f1 = 2 + 4 * u(rng), f2 = 5 + 6 * u(rng), p1 = u(rng) * 6.28, p2 = u(rng) * 6.28;
    QImage img(width, height, QImage::Format_RGB32);
    // fmod() wraps the shifted hues back into the range fromHsvF() accepts: 350 + 30 becomes 20.
    // toRgb() converts once here, as red(), green() and blue() on an HSV colour would convert
    // again for every sky pixel.
    const QColor skyTop = QColor::fromHsvF(std::fmod(hue, 360.0) / 360.0, 0.55, 0.95).toRgb();
    const QColor skyBottom = QColor::fromHsvF(std::fmod(hue + 30, 360.0) / 360.0, 0.25, 1.0).toRgb();
    const QRgb hillFar = QColor::fromHsvF(std::fmod(hue + 120, 360.0) / 360.0, 0.45, 0.65).rgb();
    const QRgb hillNear = QColor::fromHsvF(std::fmod(hue + 140, 360.0) / 360.0, 0.65, 0.40).rgb();
    const QRgb sun = qRgb(255, 236, 170);
    // The hill lines depend on the column only.
    std::vector<double> farLine(static_cast<size_t>(width)), nearLine(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const double fx = double(x) / width;
        // Heights are fractions of the picture measured from the top. The far line stays within
        // 0.47 to 0.63 and the near one within 0.66 to 0.78, so the two never cross.
        farLine[size_t(x)] = 0.55 + 0.08 * std::sin(fx * f1 + p1);
        nearLine[size_t(x)] = 0.72 + 0.06 * std::sin(fx * f2 + p2);
    }
    std::uniform_int_distribution<int> noise(-28, 28);
    for (int y = 0; y < height; ++y) {
        // Treating a row as QRgb values relies on Format_RGB32 storing 32 bits per pixel; another
        // format would need different access.
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        const double fy = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double far = farLine[size_t(x)];
            QRgb c;
            // The nearer hill is tested first because its pixels also lie below the far line and
            // would otherwise take the far colour.
            if (fy > nearLine[size_t(x)]) {
                c = hillNear;
            } else if (fy > far) {
                c = hillFar;
            } else {
                // The horizontal distance is scaled by width / height so that both axes are in
                // units of the height and the sun stays round. In a 1600x900 picture, 0.09 of the
                // width counts as 0.16.
                const double dx = (double(x) / width - sunX) * width / height, dy = fy - sunY;
                if (dx * dx + dy * dy < sunR * sunR) {
                    c = sun;
                } else {
                    // t runs from 0 at the top edge to 1 at the far hill line, so the blend stays
                    // between the two sky colours.
                    const double t = fy / far;
                    c = qRgb(int(skyTop.red() + (skyBottom.red() - skyTop.red()) * t),
                             int(skyTop.green() + (skyBottom.green() - skyTop.green()) * t),
                             int(skyTop.blue() + (skyBottom.blue() - skyTop.blue()) * t));
                }
            }
            // Each channel gets its own noise, which JPEG and PNG compress badly, hence the larger
            // file. Clamping keeps qRgb() from wrapping values outside 0 to 255.
            if (grain)
                c = qRgb(std::clamp(qRed(c) + noise(rng), 0, 255), std::clamp(qGreen(c) + noise(rng), 0, 255),
                         std::clamp(qBlue(c) + noise(rng), 0, 255));
            line[x] = c;
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return out;
}

// Writes a single A4 page with the title at height 770 and the lines from 738 downwards, 14 points
// apart. Nothing wraps or moves to a second page, so the 53rd line, at height 10, is the last one
// on the sheet.
QByteArray pdf(const QString &title, const QStringList &lines) {
    QByteArray content = "BT /F1 20 Tf 56 770 Td (" + title.toLatin1() + ") Tj /F1 11 Tf 0 -32 Td 14 TL\n";
    for (const QString &l : lines) {
        QByteArray t = l.toLatin1();
        // Backslashes are doubled first; done last, this would also double the ones just put
        // before the parentheses.
        t.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        content += "(" + t + ") Tj T*\n";
    }
    content += "ET\n";
    // An object's number is its list position plus one, and references such as "4 0 R" depend on
    // that, so reordering the list means renumbering them.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte position of each object, so it is noted just
        // before the object is appended.
        offsets << int(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(out.size());
    // The count includes the free entry 0, giving 6 for five objects. Every entry must be exactly
    // 20 bytes, which is why the space before the newline has to stay.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Stores entries uncompressed: each local header is followed by its data, while the matching
// central records collect in a second buffer that goes after the last entry. Counts are 16-bit and
// sizes 32-bit, with no ZIP64 records.
QByteArray zip(const QList<QPair<QString, QByteArray>> &entries) {
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = crc32(data);
        // Taken before the local header is written, since the central record must point at it.
        // With a first entry "a.txt" of 10 bytes, the second starts at 30 + 5 + 10 = 45.
        const quint32 offset = quint32(out.size());
        // Both headers share the middle fields, so one lambda writes them and adds the extra
        // central ones where the format wants them.
        auto header = [&](QByteArray &b, bool isCentral) {
            put32(b, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral)
                put16(b, 20);
            put16(b, 20);
            put16(b, 0x0800);  // names are UTF-8
            put16(b, 0);       // stored
            put16(b, 0);
            put16(b, 0x5A21);  // a fixed date keeps the file deterministic
            put32(b, crc);
            // Compressed and uncompressed size are equal because the data is stored as it is.
            put32(b, quint32(data.size()));
            put32(b, quint32(data.size()));
            put16(b, quint16(n.size()));
            put16(b, 0);
            if (isCentral) {
                put16(b, 0);
                put16(b, 0);
                put16(b, 0);
                put32(b, 0);
                put32(b, offset);
            }
            b += n;
        };
        header(out, false);
        out += data;
        header(central, true);
    }
    // The end record must give the start and length of the central directory, so the offset is
    // read before the directory is appended.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Packs the minimum Word needs: the content types, a relationship naming the main part, and the
// document itself. xml:space="preserve" keeps leading and trailing spaces in the paragraphs.
QByteArray docx(const QString &title, const QStringList &paragraphs) {
    QString body = QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t>%1</w:t></w:r></w:p>")
                       .arg(xmlEscape(title));
    for (const QString &p : paragraphs)
        body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>").arg(xmlEscape(p));
    const QByteArray document =
        ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>")
            .toUtf8();
    return zip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {QStringLiteral("word/document.xml"), document},
    });
}

QByteArray xlsx(const QList<QStringList> &rows) {
    QString data;
    for (int r = 0; r < rows.size(); ++r) {
        data += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString ref = QChar(u'A' + c) + QString::number(r + 1);
            bool numeric = false;
            // Text that parses as a number becomes a numeric cell: "12.5" is written as a value,
            // "Rent" as an inline string, which needs no shared strings part. Row 1, column 2 is
            // referenced as C2.
            rows[r][c].toDouble(&numeric);
            data += numeric ? QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, rows[r][c])
                            : QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(ref, xmlEscape(rows[r][c]));
        }
        data += QStringLiteral("</row>");
    }
    const QByteArray sheet =
        ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         data + "</sheetData></worksheet>")
            .toUtf8();
    return zip({
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
    });
}

QByteArray wav(double seconds, quint32 seed) {
    const int rate = 22050;
    const int samples = int(seconds * rate);
    std::mt19937 rng(seed);
    const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
    QByteArray pcm;
    pcm.reserve(samples * 2);
    // Replaced at sample 0, yet this draw still advances the generator, so dropping it would
    // change the tune of every seed.
    double freq = notes[rng() % 8];
    for (int i = 0; i < samples; ++i) {
        if (i % (rate / 4) == 0)
            freq = notes[rng() % 8];
        const double t = double(i % (rate / 4)) / rate;
        // The fade restarts with each note and falls to about 0.22 by its end.
        const double envelope = std::exp(-6.0 * t);
        // The cast goes through qint16 because converting a negative double straight to an
        // unsigned type is undefined.
        put16(pcm, quint16(qint16(9000 * envelope * std::sin(2 * M_PI * freq * double(i) / rate))));
    }
    QByteArray out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    put32(out, quint32(36 + pcm.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, quint32(pcm.size()));
    out += pcm;
    return out;
}

QByteArray avi(int width, int height, int frames, quint32 seed) {
    // Motion-JPEG in an AVI container: each frame a JPEG picture.
    QList<QByteArray> jpegs;
    for (int i = 0; i < frames; ++i) {
        // Integer division holds a picture for three frames: frames 0 to 2 use seed, 3 to 5 use
        // seed + 1.
        QByteArray f = picture(width, height, seed + quint32(i / 3), "JPEG", 70);
        // Padding to an even length here means the size in the index and in the chunk agree, and
        // chunk() adds no byte of its own.
        if (f.size() % 2)
            f.append('\0');
        jpegs << f;
    }
    // RIFF chunks start on even offsets, so odd data gets a pad byte that the size field does not
    // count.
    auto chunk = [](const QByteArray &id, const QByteArray &data) {
        QByteArray b = id;
        put32(b, quint32(data.size()));
        b += data;
        if (b.size() % 2)
            b.append('\0');
        return b;
    };
    auto list = [](const QByteArray &type, const QByteArray &data) {
        QByteArray b = "LIST";
        // The extra 4 is the list type, which counts as part of the contents.
        put32(b, quint32(data.size() + 4));
        b += type + data;
        return b;
    };
    const int fps = 10;
    quint32 maxFrame = 0;
    for (const auto &j : jpegs)
        maxFrame = std::max<quint32>(maxFrame, quint32(j.size()));
    QByteArray avih;
    put32(avih, 1000000 / fps);
    put32(avih, maxFrame * fps);
    put32(avih, 0);
    put32(avih, 0x10);  // has index
    put32(avih, quint32(frames));
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, maxFrame);
    put32(avih, quint32(width));
    put32(avih, quint32(height));
    for (int i = 0; i < 4; ++i)
        put32(avih, 0);
    QByteArray strh = "vidsMJPG";
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put32(strh, 0);
    // Scale 1 and rate fps give the frame rate as rate / scale, 10 per second, matching the 100000
    // microseconds per frame in avih.
    put32(strh, 1);
    put32(strh, fps);
    put32(strh, 0);
    put32(strh, quint32(frames));
    put32(strh, maxFrame);
    put32(strh, 0xFFFFFFFF);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, quint16(width));
    put16(strh, quint16(height));
    QByteArray strf;
    put32(strf, 40);
    put32(strf, quint32(width));
    put32(strf, quint32(height));
    put16(strf, 1);
    put16(strf, 24);
    strf += "MJPG";
    put32(strf, quint32(width * height * 3));
    for (int i = 0; i < 4; ++i)
        put32(strf, 0);
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi, idx;
    // Index offsets count from the "movi" type, so the first frame is at 4. A 1000-byte frame
    // takes 1008 with its chunk header, putting the next at 1012.
    quint32 offset = 4;
    for (const auto &j : jpegs) {
        idx += "00dc";
        put32(idx, 0x10);
        put32(idx, offset);
        put32(idx, quint32(j.size()));
        const QByteArray c = chunk("00dc", j);
        movi += c;
        offset += quint32(c.size());
    }
    const QByteArray body = "AVI " + hdrl + list("movi", movi) + chunk("idx1", idx);
    QByteArray out = "RIFF";
    put32(out, quint32(body.size()));
    return out + body;
}

}  // namespace devserver::files
