// The note body in a QTextDocument.
#include "console/notes/gui/notebodydocument.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QUrl>
#include <cmath>

#include "console/core/controls/gui/colors.h"
#include "console/notes/rtfreader.h"
#include "console/notes/rtfwriter.h"

namespace ostrel {
namespace {

// Twips to the screen's pixels at 96 dots per inch.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kTwipsPerLevel = 400;
constexpr QChar kLineBreak = QChar(0x2028);

// What an image of the document stands for, kept on its format.
enum Property {
  kInline = QTextFormat::UserProperty + 1,  // 1 picture, 2 object
  kGroup,
  kKind,
  kPixelWidth,
  kPixelHeight,
  kGoalWidth,
  kGoalHeight,
  kData,
  kClassName,
  // Paragraph indents in twips, as read: pixels would round them.
  kLeftTwips,
  kFirstTwips,
};
constexpr int kPictureItem = 1, kObjectItem = 2;
// The document's count of the images put into it, for their resource names.
constexpr char kImageCount[] = "ostrelImageCount";

QByteArray ToByteArray(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
QByteArray ToByteArray(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}
std::string ToStdString(const QByteArray& a) { return std::string(a.constData(), static_cast<std::size_t>(a.size())); }

// A device-independent bitmap is a BMP file without its 14-byte file header.
constexpr int kBmpFileHeader = 14;
QImage DibImage(const Bytes& dib) {
  if (dib.size() < 40) return {};
  QByteArray file("BM");
  auto u32 = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.append(static_cast<char>(v >> (8 * i)));
  };
  std::uint32_t header = dib[0] | dib[1] << 8 | dib[2] << 16 | static_cast<std::uint32_t>(dib[3]) << 24;
  std::uint16_t bits = static_cast<std::uint16_t>(dib[14] | dib[15] << 8);
  std::uint32_t used = dib[32] | dib[33] << 8 | dib[34] << 16 | static_cast<std::uint32_t>(dib[35]) << 24;
  std::uint32_t colors = bits <= 8 ? (used ? used : 1u << bits) : 0;
  u32(static_cast<std::uint32_t>(kBmpFileHeader + dib.size()));
  u32(0);
  u32(kBmpFileHeader + std::min<std::uint32_t>(header, 1024) + 4 * std::min<std::uint32_t>(colors, 256));
  file.append(ToByteArray(dib));
  return QImage::fromData(file, "BMP");
}

QString KindName(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::Metafile: return "Metafile";
    case RtfPictureKind::Enhanced: return "Enhanced metafile";
    default: return "Picture";
  }
}

// A framed box with the name of what cannot be shown.
QImage Placeholder(const QString& name, QSize size) {
  if (size.width() < 48 || size.height() < 24) size = QSize(std::max(size.width(), 96), std::max(size.height(), 32));
  QImage image(size.boundedTo(QSize(640, 480)), QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(240, 240, 240));
  QPainter p(&image);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(image.rect().adjusted(0, 0, -1, -1));
  p.setPen(Qt::black);
  p.drawText(image.rect().adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, name);
  return image;
}

QSize GoalSize(const RtfPicture& pic) {
  if (pic.goalWidth > 0 && pic.goalHeight > 0)
    return QSize(static_cast<int>(pic.goalWidth / kTwipsPerPixel), static_cast<int>(pic.goalHeight / kTwipsPerPixel));
  return QSize(pic.width, pic.height);
}

void SetPictureProperties(QTextImageFormat& f, const RtfPicture& pic) {
  f.setProperty(kKind, static_cast<int>(pic.kind));
  f.setProperty(kPixelWidth, pic.width);
  f.setProperty(kPixelHeight, pic.height);
  f.setProperty(kGoalWidth, pic.goalWidth);
  f.setProperty(kGoalHeight, pic.goalHeight);
  if (pic.group.empty()) f.setProperty(kData, ToByteArray(pic.data));
}

RtfPicture PictureFrom(const QTextFormat& f) {
  RtfPicture pic;
  pic.kind = static_cast<RtfPictureKind>(f.intProperty(kKind));
  pic.width = f.intProperty(kPixelWidth);
  pic.height = f.intProperty(kPixelHeight);
  pic.goalWidth = f.intProperty(kGoalWidth);
  pic.goalHeight = f.intProperty(kGoalHeight);
  QByteArray data = f.property(kData).toByteArray();
  pic.data.assign(data.begin(), data.end());
  return pic;
}

// How a paragraph joins the document: as its first block (which takes the
// paragraph's layout), inside the cursor's block (content only), or as a
// block of its own.
enum class Join { FirstBlock, IntoBlock, NewBlock };

QTextBlockFormat BlockFormatOf(const RtfParagraph& p) {
  QTextBlockFormat block;
  static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
  block.setAlignment(kAlign[static_cast<int>(p.align)]);
  block.setProperty(kLeftTwips, p.leftIndent);
  block.setProperty(kFirstTwips, p.firstIndent);
  if (!p.bullet) {
    block.setLeftMargin(p.leftIndent / kTwipsPerPixel);
    block.setTextIndent(p.firstIndent / kTwipsPerPixel);
  }
  return block;
}

// A bulleted paragraph joins the list of the paragraph above when that has
// the same level, else starts one. Its level is its indent in steps of 400
// twips, rounded: a first-level bullet stands at 200 to 520 twips.
void MakeBullet(QTextCursor& cursor, int leftTwips) {
  QTextListFormat list;
  list.setStyle(QTextListFormat::ListDisc);
  list.setIndent(std::max(1, (std::max(0, leftTwips) + kTwipsPerLevel / 2) / kTwipsPerLevel));
  QTextBlock previous = cursor.block().previous();
  QTextList* above = previous.isValid() ? previous.textList() : nullptr;
  if (above && above->format().indent() == list.indent())
    above->add(cursor.block());
  else
    cursor.createList(list);
}

class Filler {
 public:
  Filler(QTextDocument& doc, QTextCursor cursor) : doc_(doc), cursor_(std::move(cursor)) {}

  void Paragraph(const RtfParagraph& p, Join join) {
    if (join == Join::FirstBlock)
      cursor_.setBlockFormat(BlockFormatOf(p));
    else if (join == Join::NewBlock)
      cursor_.insertBlock(BlockFormatOf(p));
    if (p.bullet && join != Join::IntoBlock) MakeBullet(cursor_, p.leftIndent);
    for (const RtfInline& item : p.items) std::visit([this](const auto& i) { Insert(i); }, item);
  }

 private:
  void Insert(const RtfText& run) {
    QTextCharFormat f;
    f.setFontFamilies(QStringList{QString::fromStdString(run.format.face)});
    f.setFontPointSize(run.format.halfPoints / 2.0);
    f.setFontWeight(run.format.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(run.format.italic);
    f.setFontUnderline(run.format.underline);
    if (run.format.color) f.setForeground(ToQColor(*run.format.color));
    QString text = QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size()));
    text.replace(QChar('\n'), kLineBreak);
    cursor_.insertText(text, f);
  }

  void Insert(const RtfPicture& pic) {
    QTextImageFormat f = Image(RtfPictureImage(pic), KindName(pic.kind), GoalSize(pic));
    f.setProperty(kInline, kPictureItem);
    f.setProperty(kGroup, ToByteArray(pic.group));
    SetPictureProperties(f, pic);
    cursor_.insertImage(f);
  }

  void Insert(const RtfObject& obj) {
    QImage shown = obj.picture ? RtfPictureImage(*obj.picture) : QImage();
    QString name = obj.className.empty() ? QString("Object") : QString::fromStdString(obj.className);
    QTextImageFormat f = Image(shown, name, obj.picture ? GoalSize(*obj.picture) : QSize(96, 32));
    f.setProperty(kInline, kObjectItem);
    f.setProperty(kGroup, ToByteArray(obj.group));
    f.setProperty(kClassName, name);
    if (obj.picture) SetPictureProperties(f, *obj.picture);
    cursor_.insertImage(f);
  }

  QTextImageFormat Image(QImage image, const QString& name, QSize size) {
    if (image.isNull()) image = Placeholder(name, size);
    // Numbered across every fill and insertion of the document.
    int number = doc_.property(kImageCount).toInt() + 1;
    doc_.setProperty(kImageCount, number);
    QUrl url(QString("ostrel-body:%1").arg(number));
    doc_.addResource(QTextDocument::ImageResource, url, image);
    QTextImageFormat f;
    f.setName(url.toString());
    QSize shown = size.isValid() && !size.isEmpty() ? size : image.size();
    f.setWidth(shown.width());
    f.setHeight(shown.height());
    return f;
  }

  QTextDocument& doc_;
  QTextCursor cursor_;
};

RtfCharFormat CharFormatOf(const QTextCharFormat& f) {
  RtfCharFormat out;
  QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty()) out.face = families.first().toStdString();
  if (f.fontPointSize() > 0) out.halfPoints = static_cast<int>(std::lround(f.fontPointSize() * 2));
  out.bold = f.fontWeight() >= QFont::Bold;
  out.italic = f.fontItalic();
  out.underline = f.fontUnderline();
  if (f.foreground().style() != Qt::NoBrush) out.color = FromQColor(f.foreground().color());
  return out;
}

// A picture or object that came from RTF is read again from its group, as
// the reader made it; a picture made here is taken from the format.
RtfInline InlineOf(const QTextCharFormat& f) {
  std::string group = ToStdString(f.property(kGroup).toByteArray());
  if (!group.empty()) {
    RtfDocument alone = ReadRtf("{\\rtf1 " + group + "}");
    if (!alone.paragraphs.empty() && alone.paragraphs[0].items.size() == 1) return alone.paragraphs[0].items[0];
  }
  return PictureFrom(f);
}

void AppendText(RtfParagraph& p, const QTextCharFormat& f, QString text) {
  text.replace(kLineBreak, QChar('\n'));
  text.remove(QChar::ObjectReplacementCharacter);
  if (text.isEmpty()) return;
  RtfText run{CharFormatOf(f), text.toStdString()};
  if (!p.items.empty())
    if (RtfText* last = std::get_if<RtfText>(&p.items.back()); last && last->format == run.format) {
      last->text += run.text;
      return;
    }
  p.items.push_back(std::move(run));
}

RtfParagraph ParagraphOf(const QTextBlock& block) {
  RtfParagraph p;
  QTextBlockFormat f = block.blockFormat();
  Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
  p.align = a & Qt::AlignHCenter ? RtfAlign::Center
            : a & Qt::AlignRight ? RtfAlign::Right
            : a & Qt::AlignJustify ? RtfAlign::Justify
                                   : RtfAlign::Left;
  p.bullet = block.textList() != nullptr;
  p.leftIndent = f.hasProperty(kLeftTwips) ? f.intProperty(kLeftTwips)
                                           : static_cast<int>(std::lround(f.leftMargin() * kTwipsPerPixel));
  p.firstIndent = f.hasProperty(kFirstTwips) ? f.intProperty(kFirstTwips)
                                             : static_cast<int>(std::lround(f.textIndent() * kTwipsPerPixel));
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    QTextCharFormat cf = fragment.charFormat();
    if (cf.isImageFormat() && cf.hasProperty(kInline)) {
      // One image per object-replacement character of the fragment.
      for (int i = 0; i < fragment.length(); ++i) p.items.push_back(InlineOf(cf));
    } else {
      AppendText(p, cf, fragment.text());
    }
  }
  return p;
}

}  // namespace

QImage RtfPictureImage(const RtfPicture& pic) {
  switch (pic.kind) {
    case RtfPictureKind::Dib: return DibImage(pic.data);
    case RtfPictureKind::Bmp:
    case RtfPictureKind::Png:
    case RtfPictureKind::Jpeg: return QImage::fromData(ToByteArray(pic.data));
    default: return {};
  }
}

void FillDocument(QTextDocument& document, const RtfDocument& body) {
  document.clear();
  Filler filler(document, QTextCursor(&document));
  Join join = Join::FirstBlock;
  for (const RtfParagraph& p : body.paragraphs) {
    filler.Paragraph(p, join);
    join = Join::NewBlock;
  }
  document.setModified(false);
}

void InsertBody(QTextCursor& cursor, const RtfDocument& body) {
  if (!cursor.document()) return;
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  Filler filler(*cursor.document(), cursor);
  Join join = Join::IntoBlock;
  for (const RtfParagraph& p : body.paragraphs) {
    filler.Paragraph(p, join);
    join = Join::NewBlock;
  }
  cursor.endEditBlock();
}

std::optional<RtfInline> SelectedInline(const QTextCursor& cursor) {
  if (!cursor.document() || cursor.selectionEnd() - cursor.selectionStart() != 1) return std::nullopt;
  QTextCursor at(cursor.document());
  at.setPosition(cursor.selectionEnd());  // the format of the character before
  QTextCharFormat f = at.charFormat();
  if (!f.isImageFormat() || !f.hasProperty(kInline)) return std::nullopt;
  return InlineOf(f);
}

RtfPicture DibPicture(const QImage& image) {
  RtfPicture pic;
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP") || file.size() <= kBmpFileHeader)
    return pic;
  pic.kind = RtfPictureKind::Dib;
  pic.width = image.width();
  pic.height = image.height();
  pic.goalWidth = static_cast<int>(image.width() * kTwipsPerPixel);
  pic.goalHeight = static_cast<int>(image.height() * kTwipsPerPixel);
  pic.data.assign(file.begin() + kBmpFileHeader, file.end());
  return pic;
}

void SetParagraphLayout(QTextCursor& cursor, bool bullet, int leftTwips, int firstTwips) {
  if (!cursor.document()) return;
  cursor.beginEditBlock();
  QTextBlock last = cursor.document()->findBlock(cursor.selectionEnd());
  for (QTextBlock block = cursor.document()->findBlock(cursor.selectionStart()); block.isValid();
       block = block.next()) {
    QTextCursor at(block);
    if (QTextList* list = block.textList()) list->remove(block);
    QTextBlockFormat f = block.blockFormat();
    f.setProperty(kLeftTwips, leftTwips);
    f.setProperty(kFirstTwips, firstTwips);
    // A list indents its own paragraphs.
    f.setLeftMargin(bullet ? 0 : leftTwips / kTwipsPerPixel);
    f.setTextIndent(bullet ? 0 : firstTwips / kTwipsPerPixel);
    f.setIndent(0);
    at.setBlockFormat(f);
    if (bullet) MakeBullet(at, leftTwips);
    if (block == last) break;
  }
  cursor.endEditBlock();
}

RtfDocument DocumentBody(const QTextDocument& document) {
  RtfDocument body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    body.paragraphs.push_back(ParagraphOf(block));
  return body;
}

void LoadRtfBody(QTextDocument& document, std::string_view rtf) { FillDocument(document, ReadRtf(rtf)); }

std::string SaveRtfBody(const QTextDocument& document) { return WriteRtf(DocumentBody(document)); }

}  // namespace ostrel
