// The note body in a QTextDocument.
#include "console/notes/gui/notebodydocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "console/core/controls/gui/colors.h"
#include "console/notes/format/picturecost.h"
#include "console/notes/format/pngframe.h"
#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "platform/heap.h"

namespace ostrel {
namespace {

// Twips to the screen's pixels at 96 dots per inch.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kTwipsPerLevel = 400;
constexpr QChar kLineBreak = QChar(0x2028);
// The document's object type of pictures and objects.
constexpr int kInlineObject = QTextFormat::UserObject + 1;
// See LoadRtfBody.
constexpr qreal kTallestBody = 6 << 20;

// What an inline object of the document stands for, kept on its format.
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
  // What the box of an object that is not shown says.
  kLabel,
  // The memory a picture waits for.
  kNeeds,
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
QByteArray DibFile(const Bytes& dib) {
  if (dib.size() < 40) return {};
  QByteArray file("BM");
  auto u32 = [&file](std::uint32_t v) {
    std::uint8_t le[4];
    StoreU32(le, v);
    file.append(reinterpret_cast<const char*>(le), 4);
  };
  std::uint32_t header = LoadU32(&dib[0]);
  std::uint16_t bits = LoadU16(&dib[14]);
  std::uint32_t used = LoadU32(&dib[32]);
  std::uint32_t colors = bits <= 8 ? (used ? used : 1u << bits) : 0;
  u32(static_cast<std::uint32_t>(kBmpFileHeader + dib.size()));
  u32(0);
  u32(kBmpFileHeader + std::min<std::uint32_t>(header, 1024) + 4 * std::min<std::uint32_t>(colors, 256));
  file.append(ToByteArray(dib));
  return file;
}

QString KindName(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::Dib:
    case RtfPictureKind::Bmp: return "Bitmap";
    case RtfPictureKind::Png: return "PNG picture";
    case RtfPictureKind::Jpeg: return "JPEG picture";
    case RtfPictureKind::Metafile: return "Metafile";
    case RtfPictureKind::Enhanced: return "Enhanced metafile";
    default: return "Picture";
  }
}

// At most kLargestPicture either way, the shape kept.
QSize Bounded(QSize size) {
  if (size.width() <= kLargestPicture && size.height() <= kLargestPicture) return size;
  return size.scaled(kLargestPicture, kLargestPicture, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The size a picture takes in the text: its goal size, else its own.
QSize GoalSize(const RtfPicture& pic) {
  if (pic.goalWidth > 0 && pic.goalHeight > 0)
    return QSize(static_cast<int>(pic.goalWidth / kTwipsPerPixel), static_cast<int>(pic.goalHeight / kTwipsPerPixel));
  return QSize(pic.width, pic.height);
}

// A box of at least 96 x 32 and at most 640 x 480 pixels.
QSize BoxSize(QSize size) {
  if (size.width() < 48 || size.height() < 24) size = QSize(std::max(size.width(), 96), std::max(size.height(), 32));
  return size.boundedTo(QSize(640, 480));
}

// Draws the inline objects: a picture's image, or a framed box with the
// name of what is not shown. The box is drawn when it is painted, so that a
// body of many such objects costs no images.
class InlineObjectHandler final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
    QTextImageFormat f = format.toImageFormat();
    return QSizeF(f.width(), f.height());
  }
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                  const QTextFormat& format) override {
    QImage image = InlineImage(*document, format);
    if (!image.isNull()) {
      painter->drawImage(rect, image);
      return;
    }
    painter->save();
    painter->fillRect(rect, QColor(240, 240, 240));
    painter->setPen(QColor(128, 128, 128));
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->setPen(Qt::black);
    painter->drawText(rect.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, InlineLabel(format));
    painter->restore();
  }
};

void EnsureHandler(QTextDocument& doc) {
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  if (!layout->handlerForObject(kInlineObject)) layout->registerHandler(kInlineObject, new InlineObjectHandler(&doc));
}

// The format the image reader decodes a kind of picture as, and only as.
QByteArray ReaderFormat(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::Png: return "png";
    case RtfPictureKind::Jpeg: return "jpeg";
    default: return "bmp";
  }
}

// What the file claims of a picture the console shows; none for one that
// claims nothing the decoder would take.
std::optional<PictureClaim> ClaimOfShown(const RtfPicture& pic) {
  return IsShownPicture(pic.kind) ? ClaimOf(pic.kind, pic.data) : std::nullopt;
}

// A picture decoded, or why not: refused for good (a box), or waiting for
// memory (a box at its own size until there is room).
struct Decoded {
  QImage image;
  bool noRoom = false;
  qint64 needs = 0;  // the memory it waits for
  QSize size{};      // and the size it will have
};

// Decodes pictures at the size they are shown while the body's work and
// the notes' memory last.
constexpr qint64 kMostPerByte = 1100;
constexpr qint64 kAlwaysDecoded = 1 << 20;
class PictureDecoder {
 public:
  explicit PictureDecoder(PictureAllowance& allowance) : allowance_(allowance) {}

  // The picture at `shown`; `own` becomes its own size when its bytes tell it.
  Decoded Decode(const RtfPicture& pic, QSize shown, QSize& own) {
    std::optional<PictureClaim> claim = ClaimOfShown(pic);
    if (!claim) return {};
    own = QSize(static_cast<int>(claim->width), static_cast<int>(claim->height));
    if (claim->Pixels() > kMostPicturePixels) return {};
    const QSize target = Bounded(shown.isValid() && !shown.isEmpty() ? shown : own).boundedTo(own);
    // A JPEG decoded as it is read comes out smaller, at most eightfold;
    // every other picture is decoded whole first.
    const QSize decoded = claim->scalable ? (target * 2).boundedTo(own).expandedTo(own / 8) : target;
    // Every decode is paid for, whether it succeeds or not and however
    // small the picture ends up: a few bytes can claim millions of pixels.
    // Nor is a picture decoded whole that claims more than its bytes can
    // hold: deflate packs at most about a thousand bytes into one, and no
    // photo is packed tighter.
    const std::uint64_t work = claim->Units(std::uint64_t(decoded.width()) * std::uint64_t(decoded.height()));
    if (work > std::uint64_t(allowance_.workLeft)) return {};
    if (!claim->scalable && claim->frameUnits > std::uint64_t(kMostPerByte * qint64(pic.data.size()) + kAlwaysDecoded))
      return {};
    // The image the picture keeps comes from the memory of every note.
    const std::uint64_t kept = std::uint64_t(target.width()) * std::uint64_t(target.height()) * claim->pixelBytes;
    NoteMemoryAccount* memory = allowance_.memory;
    if (memory && !memory->Take(kept)) return {QImage(), true, static_cast<qint64>(kept), target};
    allowance_.workLeft -= static_cast<qint64>(work);
    QImage image = Read(pic, own, target);
    // What the image itself holds (a grey one less, say).
    const auto holds = static_cast<std::uint64_t>(image.sizeInBytes());
    if (memory && holds < kept) memory->Give(kept - holds);
    if (memory && holds > kept) memory->Charge(holds - kept);
    return {image};
  }

 private:
  // The copy a PNG's decoder reads is as large as the frame's bytes: the
  // heap gives it back at once, before the next picture needs as much.
  static QImage Read(const RtfPicture& pic, QSize own, QSize target) {
    std::optional<QByteArray> bytes = DecoderInput(pic);
    if (!bytes) return {};
    QImage image = Read(*bytes, ReaderFormat(pic.kind), own, target);
    const bool large = static_cast<std::size_t>(bytes->size()) >= kLargeFree;
    bytes.reset();
    if (large) ReturnFreedMemory();
    return image;
  }

  static QImage Read(QByteArray& bytes, const QByteArray& format, QSize own, QSize target) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // What the reader itself finds must be what was paid for.
    if (reader.size() != own) return {};
    // No image it makes may be larger than the budget, whatever its
    // decoder makes of the file.
    static const bool limited = (QImageReader::setAllocationLimit(static_cast<int>(kPictureBudget >> 20)), true);
    (void)limited;
    if (target != own) reader.setScaledSize(target);
    return reader.read();
  }

  PictureAllowance& allowance_;
};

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
// twips, rounded: a first-level bullet stands at 200 to 520 twips. A list
// takes so many items and then another begins, which looks the same (the
// bullets are not numbered): adding to a list costs more the longer it is.
constexpr int kListItems = 64;

void MakeBullet(QTextCursor& cursor, int leftTwips) {
  QTextListFormat list;
  list.setStyle(QTextListFormat::ListDisc);
  list.setIndent(std::max(1, (std::max(0, leftTwips) + kTwipsPerLevel / 2) / kTwipsPerLevel));
  QTextBlock previous = cursor.block().previous();
  QTextList* above = previous.isValid() ? previous.textList() : nullptr;
  if (above && above->format().indent() == list.indent() && above->count() < kListItems)
    above->add(cursor.block());
  else
    cursor.createList(list);
}

QTextCharFormat CharFormatFor(const RtfCharFormat& format) {
  QTextCharFormat f;
  f.setFontFamilies(QStringList{QString::fromStdString(format.face)});
  f.setFontPointSize(format.halfPoints / 2.0);
  f.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(format.italic);
  f.setFontUnderline(format.underline);
  if (format.color) f.setForeground(ToQColor(*format.color));
  if (!format.link.empty()) {
    f.setAnchor(true);
    f.setAnchorHref(QString::fromStdString(format.link));
  }
  return f;
}

// How the first paragraph joins the document: as its first block (which
// takes the paragraph's layout), or inside the cursor's block (content only).
enum class Join { FirstBlock, IntoBlock, NewBlock };

// Puts paragraphs in at a cursor as the reader or a model gives them. A
// paragraph's layout comes with its end and goes to every block it took.
class DocumentFiller final : public RtfViewTarget {
 public:
  DocumentFiller(QTextDocument& doc, QTextCursor cursor, Join first, PictureAllowance* pictures)
      : doc_(doc), cursor_(std::move(cursor)), join_(first), pictures_(pictures ? *pictures : ownPictures_) {
    EnsureHandler(doc_);
  }

  bool Item(RtfInline&& item) override {
    Begin();
    std::visit([this](const auto& i) { Insert(i); }, item);
    return true;
  }
  bool EndParagraph(const RtfParagraph& layout) override {
    Begin();
    if (join_ != Join::IntoBlock) {
      const QTextBlockFormat format = BlockFormatOf(layout);
      for (QTextBlock block = first_; block.isValid(); block = block.next()) {
        QTextCursor at(block);
        at.setBlockFormat(format);
        if (layout.bullet) MakeBullet(at, layout.leftIndent);
        if (block == cursor_.block()) break;
      }
    }
    join_ = Join::NewBlock;
    begun_ = false;
    return true;
  }
  void BreakBlock() override {
    Begin();
    cursor_.insertBlock(QTextBlockFormat());
  }
  // What is in so far is laid out; there is room while it is well short of
  // the height at which the layout breaks down.
  bool HasRoom() override {
    cursor_.endEditBlock();
    const bool room = doc_.documentLayout()->documentSize().height() <= kTallestBody;
    cursor_.beginEditBlock();
    return room;
  }

  void Fill(const RtfDocument& body) {
    for (const RtfParagraph& p : body.paragraphs) {
      for (const RtfInline& item : p.items) {
        Begin();
        std::visit([this](const auto& i) { Insert(i); }, item);
      }
      EndParagraph(p);
    }
  }

  // A last line, apart from the body, that says that what is not shown
  // of it (its end, or parts of it) is kept.
  void Notice(std::size_t bodyBytes, bool part) {
    cursor_.insertBlock(QTextBlockFormat());
    QTextCharFormat f;
    f.setFontItalic(true);
    f.setForeground(QColor(96, 96, 96));
    f.setFontFamilies(QStringList{QString::fromStdString(RtfCharFormat{}.face)});
    f.setFontPointSize(RtfCharFormat{}.halfPoints / 2.0);
    cursor_.insertText(QString("%1 of this note is not shown here. The whole note (%2 KB) is kept.")
                           .arg(part ? "Part" : "The rest")
                           .arg((bodyBytes + 1023) / 1024),
                       f);
  }

 private:
  // A paragraph begins in the cursor's block or in a new one.
  void Begin() {
    if (begun_) return;
    if (join_ == Join::NewBlock) cursor_.insertBlock(QTextBlockFormat());
    first_ = cursor_.block();
    begun_ = true;
  }

  void Insert(const RtfText& run) {
    QString text = QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size()));
    text.replace(QChar('\n'), kLineBreak);
    cursor_.insertText(text, CharFormatFor(run.format));
  }

  void Insert(const RtfPicture& pic) {
    // The label names the picture's own size when its bytes tell it.
    QSize own = GoalSize(pic);
    const Decoded decoded = decoder_.Decode(pic, GoalSize(pic), own);
    QTextImageFormat f = Object(decoded, GoalSize(pic));
    f.setProperty(kLabel, QString("%1, %2 x %3").arg(KindName(pic.kind)).arg(own.width()).arg(own.height()));
    f.setProperty(kInline, kPictureItem);
    f.setProperty(kGroup, ToByteArray(pic.group));
    SetPictureProperties(f, pic);
    Put(f, decoded);
  }

  void Insert(const RtfObject& obj) {
    QSize own;
    const Decoded decoded = obj.picture ? decoder_.Decode(*obj.picture, GoalSize(*obj.picture), own) : Decoded{};
    QString name = obj.className.empty() ? QString("Object") : QString::fromStdString(obj.className);
    QTextImageFormat f = Object(decoded, obj.picture ? GoalSize(*obj.picture) : QSize(96, 32));
    f.setProperty(kLabel, name);
    f.setProperty(kInline, kObjectItem);
    f.setProperty(kGroup, ToByteArray(obj.group));
    f.setProperty(kClassName, name);
    if (obj.picture) SetPictureProperties(f, *obj.picture);
    Put(f, decoded);
  }

  // The object's format: the name of its image as a resource of the
  // document when it has one or waits for one, and the size it takes in
  // the text (a box's when it will have none).
  QTextImageFormat Object(const Decoded& decoded, QSize size) {
    QTextImageFormat f;
    f.setObjectType(kInlineObject);
    QSize shown = Bounded(size.isValid() && !size.isEmpty() ? size
                          : decoded.noRoom                 ? decoded.size
                                                           : decoded.image.size());
    if (decoded.image.isNull() && !decoded.noRoom) {
      shown = BoxSize(shown);
    } else {
      // Numbered across every fill and insertion of the document.
      int number = doc_.property(kImageCount).toInt() + 1;
      doc_.setProperty(kImageCount, number);
      QUrl url(QString("ostrel-body:%1").arg(number));
      if (!decoded.noRoom) doc_.addResource(QTextDocument::ImageResource, url, decoded.image);
      f.setName(url.toString());
    }
    f.setWidth(shown.width());
    f.setHeight(shown.height());
    return f;
  }

  void Put(QTextImageFormat& f, const Decoded& decoded) {
    if (decoded.noRoom) {
      f.setProperty(kNeeds, decoded.needs);
      pictures_.waiting.push_back(f);
    }
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
  }

  QTextDocument& doc_;
  QTextCursor cursor_;
  Join join_;
  bool begun_ = false;
  QTextBlock first_;
  PictureAllowance ownPictures_;
  PictureAllowance& pictures_;
  PictureDecoder decoder_{pictures_};
};

// Fills a document anew in one edit, without undo steps.
template <typename Fill>
void Refill(QTextDocument& document, PictureAllowance* pictures, Fill fill) {
  document.clear();
  document.setUndoRedoEnabled(false);
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  DocumentFiller filler(document, cursor, Join::FirstBlock, pictures);
  fill(filler);
  cursor.endEditBlock();
  document.setUndoRedoEnabled(true);
  document.setModified(false);
}

// QTextDocument's layout stops making progress once a document grows to
// about 2^23 pixels, and the window never draws again. A body is therefore
// measured while it is put in, at about the narrowest a note's body can be
// (a note 60 pixels wide, less its frame, a scroll bar and the document's
// margins), where it is tallest, and what is shown stays below that height
// at any width: the view's units between two measures add at most about
// 16 pixels each.
constexpr qreal kNarrowestBody = 24;

RtfCharFormat CharFormatOf(const QTextCharFormat& f) {
  RtfCharFormat out;
  QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty()) out.face = families.first().toStdString();
  if (f.fontPointSize() > 0) out.halfPoints = static_cast<int>(std::lround(f.fontPointSize() * 2));
  out.bold = f.fontWeight() >= QFont::Bold;
  out.italic = f.fontItalic();
  out.underline = f.fontUnderline();
  if (f.foreground().style() != Qt::NoBrush) out.color = FromQColor(f.foreground().color());
  if (f.isAnchor()) out.link = f.anchorHref().toStdString();
  return out;
}

// A picture or object that came from RTF is read again from its group, as
// the reader made it; a picture made here is taken from the format.
RtfInline InlineOf(const QTextFormat& f) {
  std::string group = ToStdString(f.property(kGroup).toByteArray());
  if (!group.empty()) {
    RtfDocument alone = ReadRtf("{\\rtf1 " + group + "}");
    if (!alone.paragraphs.empty() && alone.paragraphs[0].items.size() == 1) return alone.paragraphs[0].items[0];
  }
  return PictureFrom(f);
}

// The picture a waiting format shows, read again from its group.
std::optional<RtfPicture> PictureOf(const QTextFormat& f) {
  RtfInline item = InlineOf(f);
  if (const RtfPicture* pic = std::get_if<RtfPicture>(&item)) return *pic;
  if (const RtfObject* obj = std::get_if<RtfObject>(&item); obj && obj->picture) return *obj->picture;
  return std::nullopt;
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

// The paragraph of a block, as far as `end`.
RtfParagraph ParagraphOf(const QTextBlock& block, int end) {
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
    const int length = std::min(fragment.length(), end - fragment.position());
    if (length <= 0) break;
    QTextCharFormat cf = fragment.charFormat();
    if (IsInlineFormat(cf)) {
      // One object per object-replacement character of the fragment.
      for (int i = 0; i < length; ++i) p.items.push_back(InlineOf(cf));
    } else {
      AppendText(p, cf, fragment.text().left(length));
    }
  }
  return p;
}

}  // namespace

void ReturnFreedMemorySoon() {
  static bool pending = false;
  if (std::exchange(pending, true)) return;
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    pending = false;
    ReturnFreedMemory();
  });
}

bool IsInlineFormat(const QTextFormat& format) { return format.hasProperty(kInline); }

QString InlineLabel(const QTextFormat& format) { return format.stringProperty(kLabel); }

QImage InlineImage(const QTextDocument& document, const QTextFormat& format) {
  QString name = format.toImageFormat().name();
  if (name.isEmpty()) return {};
  return document.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
}

QImage RtfPictureImage(const RtfPicture& pic) {
  std::optional<QByteArray> input = IsDecodable(pic) ? DecoderInput(pic) : std::nullopt;
  return input ? QImage::fromData(*input, ReaderFormat(pic.kind).constData()) : QImage();
}

bool IsDecodable(const RtfPicture& pic) {
  std::optional<PictureClaim> claim = ClaimOfShown(pic);
  return claim && claim->Pixels() <= kMostPicturePixels && claim->frameUnits <= std::uint64_t(kPictureBudget);
}

std::optional<QByteArray> PictureFile(const RtfPicture& pic) {
  if (!IsShownPicture(pic.kind)) return std::nullopt;
  return pic.kind == RtfPictureKind::Dib ? DibFile(pic.data) : ToByteArray(pic.data);
}

std::optional<QByteArray> DecoderInput(const RtfPicture& pic) {
  if (pic.kind != RtfPictureKind::Png) return PictureFile(pic);
  std::optional<Bytes> cut = PngCutToFrame(pic.data);
  if (!cut) return std::nullopt;
  return ToByteArray(*cut);
}

void FillDocument(QTextDocument& document, const RtfDocument& body) {
  Refill(document, nullptr, [&body](DocumentFiller& filler) { filler.Fill(body); });
}

BodyView LoadRtfBody(QTextDocument& document, std::string_view rtf, const RtfViewLimits& limits,
                     PictureAllowance* pictures) {
  if (pictures) {
    pictures->workLeft = kPictureBudget;
    pictures->waiting.clear();
  }
  BodyView view;
  const qreal width = document.textWidth();
  document.setTextWidth(kNarrowestBody);
  Refill(document, pictures, [&](DocumentFiller& filler) {
    RtfViewResult shown = ReadRtfView(rtf, filler, limits);
    view = {shown.exact, shown.truncated, shown.leftOut, shown.units};
    if (shown.truncated || shown.leftOut) filler.Notice(rtf.size(), shown.leftOut);
  });
  document.setTextWidth(width);
  return view;
}

bool ShowWaitingPictures(QTextDocument& document, PictureAllowance& pictures) {
  PictureDecoder decoder(pictures);
  bool shown = false;
  std::vector<QTextImageFormat> waiting = std::exchange(pictures.waiting, {});
  for (const QTextImageFormat& f : waiting) {
    // Not read again while there is not room for it anyway.
    if (pictures.memory && pictures.memory->Left() < static_cast<std::uint64_t>(f.property(kNeeds).toLongLong())) {
      pictures.waiting.push_back(f);
      continue;
    }
    std::optional<RtfPicture> pic = PictureOf(f);
    QSize own;
    const Decoded decoded = pic ? decoder.Decode(*pic, GoalSize(*pic), own) : Decoded{};
    if (decoded.noRoom) pictures.waiting.push_back(f);
    if (decoded.image.isNull()) continue;
    document.addResource(QTextDocument::ImageResource, QUrl(f.name()), decoded.image);
    shown = true;
  }
  return shown;
}

void InsertBody(QTextCursor& cursor, const RtfDocument& body, PictureAllowance* pictures) {
  if (!cursor.document()) return;
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  DocumentFiller filler(*cursor.document(), cursor, Join::IntoBlock, pictures);
  filler.Fill(body);
  cursor.endEditBlock();
}

std::optional<RtfInline> SelectedInline(const QTextCursor& cursor) {
  if (!cursor.document() || cursor.selectionEnd() - cursor.selectionStart() != 1) return std::nullopt;
  QTextCursor at(cursor.document());
  at.setPosition(cursor.selectionEnd());  // the format of the character before
  QTextCharFormat f = at.charFormat();
  if (!IsInlineFormat(f)) return std::nullopt;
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

RtfDocument DocumentBody(const QTextDocument& document, int end) {
  if (end < 0) end = document.characterCount();
  RtfDocument body;
  for (QTextBlock block = document.begin(); block.isValid() && block.position() < end; block = block.next())
    body.paragraphs.push_back(ParagraphOf(block, end));
  return body;
}

std::string SaveRtfBody(const QTextDocument& document) { return WriteRtf(DocumentBody(document)); }

}  // namespace ostrel

#include "notebodydocument.moc"
