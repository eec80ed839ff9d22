// The RTF writer.
#include "console/notes/format/rtfwriter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "console/notes/format/rtftext.h"

namespace ostrel {
namespace {

constexpr char kSymbolFace[] = "Symbol";
constexpr std::size_t kHexPerLine = 128;

// The font and colour tables: every face and colour the runs use, in the
// order of first use; Times New Roman is always the first face. Looked up
// by map, as a note may use thousands. The faces are numbered from 0 and
// the colours from 1, unless they join the tables of a body already
// written, whose numbers they must not take.
struct Tables {
  std::vector<std::string> faces;
  std::vector<ColorRef> colors;
  std::map<std::string, long, std::less<>> faceIndex;
  std::map<ColorRef, long> colorIndex;
  bool bullets = false;
  // The number of each face, in the order of `faces`; the number of the first colour.
  std::vector<long> faceNumbers;
  long firstColor = 1;

  Tables() { AddFace("Times New Roman"); }
  void AddFace(std::string_view face) {
    if (faceIndex.try_emplace(std::string(face), static_cast<long>(faces.size())).second) faces.emplace_back(face);
  }
  void AddColor(ColorRef color) {
    if (colorIndex.try_emplace(color, static_cast<long>(colors.size())).second) colors.push_back(color);
  }
  long FaceNumber(std::size_t index) const {
    return index < faceNumbers.size() ? faceNumbers[index] : static_cast<long>(index);
  }
  long Face(std::string_view face) const {
    auto it = faceIndex.find(face);
    return FaceNumber(it == faceIndex.end() ? faces.size() : static_cast<std::size_t>(it->second));
  }
  long Color(const std::optional<ColorRef>& color) const {
    if (!color) return 0;
    auto it = colorIndex.find(*color);
    return firstColor + (it == colorIndex.end() ? static_cast<long>(colors.size()) : it->second);
  }
};

// Every face and colour the runs use, and whether a paragraph is bulleted.
class TableCollector final : public RtfSink {
 public:
  explicit TableCollector(Tables& t) : t_(t) {}
  bool Item(RtfInline&& item) override {
    Take(item);
    return true;
  }
  bool EndParagraph(const RtfParagraph& layout) override {
    t_.bullets = t_.bullets || layout.bullet;
    return true;
  }
  void Take(const RtfInline& item) {
    const RtfText* run = std::get_if<RtfText>(&item);
    if (!run) return;
    t_.AddFace(run->format.face);
    if (run->format.color) t_.AddColor(*run->format.color);
  }
  void Take(const RtfDocument& doc) {
    for (const RtfParagraph& p : doc.paragraphs) {
      for (const RtfInline& item : p.items) Take(item);
      EndParagraph(p);
    }
  }
  // The symbol face of the bullets comes after every face of the text.
  void Finish() {
    if (t_.bullets) t_.AddFace(kSymbolFace);
  }

 private:
  Tables& t_;
};

// The output, and whether the last thing written was a control word that
// text must be kept apart from. `leadingBlank` says that the first byte is
// such a blank, put in front of text because the output began after a word.
class Out {
 public:
  explicit Out(bool afterWord = false) : afterWord(afterWord) {}
  void Word(const char* word) {
    s += word;
    afterWord = true;
  }
  void Word(const char* word, long value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%ld", word, value);
    Word(buf);
  }
  void Raw(std::string_view text) {
    s += text;
    afterWord = false;
  }
  void Text(std::string_view utf8) {
    const bool first = s.empty() && afterWord;
    AppendRtfText(s, utf8, afterWord);
    if (first && !s.empty() && s[0] == ' ') leadingBlank = true;
  }

  std::string s;
  bool afterWord = false;
  bool leadingBlank = false;
};

// The entries of the font table, and of the colour table.
void WriteFaces(Out& out, const Tables& t) {
  for (std::size_t i = 0; i < t.faces.size(); ++i) {
    out.Raw("{");
    out.Word("\\f", t.FaceNumber(i));
    out.Word(t.faces[i] == kSymbolFace ? "\\fnil\\fcharset2" : "\\fnil\\fcharset0");
    out.Text(t.faces[i]);
    out.Raw(";}");
  }
}

void WriteColors(Out& out, const Tables& t) {
  for (ColorRef c : t.colors) {
    out.Word("\\red", RedOf(c));
    out.Word("\\green", GreenOf(c));
    out.Word("\\blue", BlueOf(c));
    out.Raw(";");
  }
}

void WriteColorTable(Out& out, const Tables& t) {
  if (t.colors.empty()) return;
  out.Raw("{\\colortbl ;");
  WriteColors(out, t);
  out.Raw("}\r\n");
}

void WriteHeader(Out& out, const Tables& t) {
  out.Raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl");
  WriteFaces(out, t);
  out.Raw("}\r\n");
  WriteColorTable(out, t);
  out.Word("\\viewkind4\\uc1");
}

bool SameLayout(const RtfParagraph& a, const RtfParagraph& b) {
  return a.align == b.align && a.leftIndent == b.leftIndent && a.firstIndent == b.firstIndent &&
         a.bullet == b.bullet;
}

void WriteBulletText(Out& out, const Tables& t) {
  out.Raw("{");
  out.Word("\\pntext\\f", t.Face(kSymbolFace));
  out.Raw("\\'B7");
  out.Word("\\tab");
  out.Raw("}");
}

void WriteLayout(Out& out, const RtfParagraph& p, const Tables& t) {
  out.Word("\\pard");
  if (p.bullet) {
    WriteBulletText(out, t);
    out.Raw("{");
    out.Word("\\*\\pn\\pnlvlblt\\pnf", t.Face(kSymbolFace));
    out.Word("\\pnindent0");
    out.Raw("{");
    out.Word("\\pntxtb");
    out.Raw("\\'B7}}");
  }
  static const char* const kAlign[] = {nullptr, "\\qc", "\\qr", "\\qj"};
  if (const char* a = kAlign[static_cast<int>(p.align)]) out.Word(a);
  if (p.firstIndent) out.Word("\\fi", p.firstIndent);
  if (p.leftIndent) out.Word("\\li", p.leftIndent);
}

// Only what differs from the format in force; nothing is in force at first.
void WriteFormat(Out& out, const RtfCharFormat& f, const std::optional<RtfCharFormat>& was, const Tables& t) {
  // Before the first run the automatic colour and plain text are in force.
  if (was ? was->color != f.color : f.color.has_value()) out.Word("\\cf", t.Color(f.color));
  if (was ? was->bold != f.bold : f.bold) out.Word(f.bold ? "\\b" : "\\b0");
  if (was ? was->italic != f.italic : f.italic) out.Word(f.italic ? "\\i" : "\\i0");
  if (was ? was->underline != f.underline : f.underline) out.Word(f.underline ? "\\ul" : "\\ulnone");
  if (!was || was->face != f.face) out.Word("\\f", t.Face(f.face));
  if (!was || was->halfPoints != f.halfPoints) out.Word("\\fs", f.halfPoints);
}

const char* PictureWord(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::Png: return "\\pngblip";
    case RtfPictureKind::Jpeg: return "\\jpegblip";
    case RtfPictureKind::Metafile: return "\\wmetafile8";
    case RtfPictureKind::Enhanced: return "\\emfblip";
    default: return "\\dibitmap0";
  }
}

// A picture made here: its bytes in hex, in lines as the rich-edit control
// writes them.
void WritePicture(Out& out, const RtfPicture& pic) {
  out.Raw("{");
  out.Word("\\pict");
  out.Word(PictureWord(pic.kind));
  out.Word("\\picw", pic.width);
  out.Word("\\pich", pic.height);
  out.Word("\\picwgoal", pic.goalWidth);
  out.Word("\\pichgoal", pic.goalHeight);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < pic.data.size(); ++i) {
    if (i * 2 % kHexPerLine == 0) hex += "\r\n";
    hex += kHex[pic.data[i] >> 4];
    hex += kHex[pic.data[i] & 0xF];
  }
  out.Raw(hex + "\r\n}");
}

// A link's target as the field's instruction holds it: without control
// characters, a quote as "%22"; none when it is empty or too long.
std::optional<std::string> FieldTarget(const std::string& link) {
  std::string target;
  for (char c : link) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    if (c == '"')
      target += "%22";
    else
      target += c;
  }
  if (target.empty() || target.size() > kMaxLinkBytes) return std::nullopt;
  return target;
}

// The content after the header, paragraph by paragraph as the reader or a
// model gives it: each paragraph is put together before its layout, which
// comes with its end, is written in front of it.
class ContentWriter final : public RtfSink {
 public:
  ContentWriter(Out& out, const Tables& t) : out_(out), t_(t), para_(true) {}

  bool Item(RtfInline&& item) override {
    Write(item);
    return true;
  }
  bool EndParagraph(const RtfParagraph& layout) override {
    CloseLink();
    if (!format_) {
      // An empty first paragraph still sets the font the control starts with.
      WriteFormat(para_, RtfCharFormat{}, std::nullopt, t_);
      format_ = RtfCharFormat{};
    }
    if (!previous_ || !SameLayout(*previous_, layout))
      WriteLayout(out_, layout, t_);
    else if (layout.bullet)
      WriteBulletText(out_, t_);
    previous_ = layout;
    // The blank that keeps text apart from a word is not wanted after "\r\n" or "}".
    out_.s.append(para_.s, para_.leadingBlank && !out_.afterWord ? 1 : 0);
    para_ = Out(true);
    out_.Word("\\par");
    out_.Raw("\r\n");
    return true;
  }

  void Write(const RtfInline& item) {
    if (const RtfText* run = std::get_if<RtfText>(&item)) {
      if (run->text.empty()) return;
      if (run->format.link != link_) {
        CloseLink();
        OpenLink(run->format.link);
      }
      WriteFormat(para_, run->format, format_, t_);
      format_ = run->format;
      para_.Text(run->text);
      return;
    }
    CloseLink();
    if (const RtfPicture* pic = std::get_if<RtfPicture>(&item)) {
      if (pic->group.empty())
        WritePicture(para_, *pic);
      else
        para_.Raw(pic->group);
    } else if (const RtfObject* obj = std::get_if<RtfObject>(&item)) {
      para_.Raw(obj->group);
    }
  }
  void Write(const RtfDocument& doc) {
    for (const RtfParagraph& p : doc.paragraphs) {
      for (const RtfInline& item : p.items) Write(item);
      EndParagraph(p);
    }
  }
  // A body ends with a paragraph, an empty one when there was none.
  void Finish() {
    if (!previous_) EndParagraph(RtfParagraph{});
  }

 private:
  // Runs of one link share one field; its result is a group, after which
  // the format in force is the one before it.
  void OpenLink(const std::string& link) {
    link_ = link;
    std::optional<std::string> target = link.empty() ? std::nullopt : FieldTarget(link);
    if (!target) return;
    para_.Raw("{\\field{\\*\\fldinst HYPERLINK \"");
    para_.Text(*target);
    para_.Raw("\"}{");
    para_.Word("\\fldrslt");
    inField_ = true;
    outside_ = format_;
  }
  void CloseLink() {
    if (inField_) {
      para_.Raw("}}");
      format_ = outside_;
      inField_ = false;
    }
    link_.clear();
  }

  Out& out_;
  const Tables& t_;
  Out para_;
  std::optional<RtfCharFormat> format_;  // in force; nothing at first
  std::optional<RtfParagraph> previous_;
  std::string link_;
  bool inField_ = false;
  std::optional<RtfCharFormat> outside_;
};

std::string Finished(Out& out) {
  out.Raw("}\r\n");
  return std::move(out.s);
}

}  // namespace

std::string WriteRtf(const RtfDocument& doc) {
  Tables t;
  TableCollector tables(t);
  tables.Take(doc);
  tables.Finish();
  Out out;
  WriteHeader(out, t);
  ContentWriter content(out, t);
  content.Write(doc);
  content.Finish();
  return Finished(out);
}

namespace {

// The front's faces take the lowest numbers the body uses nowhere; its
// colours come after every colour the body has or names.
void NumberAfter(Tables& t, const RtfHead& head) {
  long number = 0;
  for (std::size_t i = 0; i < t.faces.size(); ++i, ++number) {
    while (number < kMaxFontNumber && head.fontsUsed[static_cast<std::size_t>(number)]) ++number;
    t.faceNumbers.push_back(number);
  }
  t.firstColor = static_cast<long>(std::max(head.colors, head.colorsUsed));
}

// A body that is not RTF is written as RTF behind the front; its lines are
// read one by one, as the control reads them.
std::string PrependToText(const RtfDocument& front, std::string_view text) {
  Tables t;
  TableCollector tables(t);
  tables.Take(front);
  ReadRtf(text, tables);
  tables.Finish();
  Out out;
  WriteHeader(out, t);
  ContentWriter content(out, t);
  content.Write(front);
  ReadRtf(text, content);
  content.Finish();
  return Finished(out);
}

// What goes in where: the front's faces, its colours and itself, each at
// a place of the body.
struct Insert {
  std::size_t at;
  std::string text;
};

std::string Spliced(std::string_view body, std::vector<Insert> inserts) {
  std::stable_sort(inserts.begin(), inserts.end(), [](const Insert& a, const Insert& b) { return a.at < b.at; });
  std::size_t size = body.size();
  for (const Insert& insert : inserts) size += insert.text.size();
  std::string out;
  out.reserve(size);
  std::size_t from = 0;
  for (const Insert& insert : inserts) {
    out.append(body.substr(from, insert.at - from));
    out += insert.text;
    from = insert.at;
  }
  out.append(body.substr(from));
  return out;
}

// The body's tables take the front's faces and colours; where it has no
// table of its own, the front brings one. A colour table's entries are
// numbered by their place: the front's follow empty entries up to the
// first number free.
std::vector<Insert> TableEntries(Tables& t, const RtfHead& head) {
  constexpr std::size_t kNone = std::string_view::npos;
  Out faces, colors;
  if (head.fontTableAt == kNone) faces.Raw("{\\fonttbl");
  WriteFaces(faces, t);
  if (head.fontTableAt == kNone) faces.Raw("}");
  if (!t.colors.empty()) {
    if (head.colorTableEnd == kNone) {
      colors.Raw("{\\colortbl");
      t.firstColor = std::max<long>(t.firstColor, 1);
    }
    const std::size_t first = static_cast<std::size_t>(t.firstColor);
    colors.Raw(std::string(first - std::min(head.colors, first), ';'));
    WriteColors(colors, t);
    if (head.colorTableEnd == kNone) colors.Raw("}");
  }
  return {{head.fontTableAt == kNone ? head.contentAt : head.fontTableAt, std::move(faces.s)},
          {head.colorTableEnd == kNone ? head.contentAt : head.colorTableEnd, std::move(colors.s)}};
}

}  // namespace

std::string PrependToRtf(const RtfDocument& front, std::string_view rtf) {
  if (front.paragraphs.empty()) return std::string(rtf);
  if (!IsRtf(rtf)) return PrependToText(front, rtf);
  const RtfHead head = ReadRtfHead(rtf);
  Tables t;
  TableCollector tables(t);
  tables.Take(front);
  tables.Finish();
  NumberAfter(t, head);
  std::vector<Insert> inserts = TableEntries(t, head);
  // The front is a group of its own, so that the body goes on in the state
  // it set up before it, and sets nothing the front relies on.
  Out content;
  content.Raw("{");
  content.Word("\\plain\\uc1");
  ContentWriter writer(content, t);
  writer.Write(front);
  content.Raw("}");
  inserts.push_back({head.contentAt, std::move(content.s)});
  return Spliced(rtf, std::move(inserts));
}

}  // namespace ostrel
