// The RTF writer.
#include "console/notes/rtfwriter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

#include "console/notes/rtftext.h"

namespace ostrel {
namespace {

constexpr char kSymbolFace[] = "Symbol";
// Hex digits per line, so 64 picture bytes to a line.
constexpr std::size_t kHexPerLine = 128;

// The font and colour tables: every face and colour the runs use, in the
// order of first use; Times New Roman is always font 0. Looked up by map, as
// a note may use thousands.
struct Tables {
  std::vector<std::string> faces;
  std::vector<ColorRef> colors;
  std::map<std::string, int, std::less<>> faceIndex;
  std::map<ColorRef, int> colorIndex;
  bool bullets = false;

  // Added first so that "\deff0" in the header names it.
  Tables() { AddFace("Times New Roman"); }
  void AddFace(std::string_view face) {
    // The index is the position the face takes; a face already listed keeps its first index.
    if (faceIndex.try_emplace(std::string(face), static_cast<int>(faces.size())).second) faces.emplace_back(face);
  }
  void AddColor(ColorRef color) {
    // Colour indices start at 1 because the table written begins with an empty entry, so "\cf0"
    // stays the automatic colour.
    if (colorIndex.try_emplace(color, static_cast<int>(colors.size()) + 1).second) colors.push_back(color);
  }
  int Face(std::string_view face) const {
    auto it = faceIndex.find(face);
    return it == faceIndex.end() ? static_cast<int>(faces.size()) : it->second;
  }
  int Color(const std::optional<ColorRef>& color) const {
    // No colour set means the automatic colour, index 0.
    if (!color) return 0;
    auto it = colorIndex.find(*color);
    return it == colorIndex.end() ? static_cast<int>(colors.size()) + 1 : it->second;
  }
};

Tables CollectTables(const RtfDocument& doc) {
  Tables t;
  for (const RtfParagraph& p : doc.paragraphs) {
    // The Symbol face is added after every run face, only when some paragraph has a bullet.
    t.bullets = t.bullets || p.bullet;
    for (const RtfInline& item : p.items) {
      const RtfText* run = std::get_if<RtfText>(&item);
      if (!run) continue;
      // Only text runs feed the tables; pictures and objects are written from their own groups.
      t.AddFace(run->format.face);
      if (run->format.color) t.AddColor(*run->format.color);
    }
  }
  if (t.bullets) t.AddFace(kSymbolFace);
  return t;
}

// The output, and whether the last thing written was a control word that
// text must be kept apart from.
class Out {
 public:
  void Word(const char* word) {
    s += word;
    // Set so that the next Text call can keep its first character apart from this word.
    afterWord = true;
  }
  void Word(const char* word, long value) {
    char buf[48];
    // For example Word("\\fs", 24) writes "\fs24".
    std::snprintf(buf, sizeof buf, "%s%ld", word, value);
    Word(buf);
  }
  void Raw(std::string_view text) {
    s += text;
    // Raw text is taken to end any control word before it.
    afterWord = false;
  }
  void Text(std::string_view utf8) {
    AppendRtfText(s, utf8, afterWord);
  }

  std::string s;
  bool afterWord = false;
};

void WriteHeader(Out& out, const Tables& t) {
  out.Raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl");
  for (std::size_t i = 0; i < t.faces.size(); ++i) {
    out.Raw("{");
    out.Word("\\f", static_cast<long>(i));
    // Symbol gets charset 2; every other face charset 0.
    out.Word(t.faces[i] == kSymbolFace ? "\\fnil\\fcharset2" : "\\fnil\\fcharset0");
    out.Text(t.faces[i]);
    out.Raw(";}");
  }
  out.Raw("}\r\n");
  // Written only when some run has a colour.
  if (!t.colors.empty()) {
    out.Raw("{\\colortbl ;");
    for (ColorRef c : t.colors) {
      out.Word("\\red", RedOf(c));
      out.Word("\\green", GreenOf(c));
      out.Word("\\blue", BlueOf(c));
      out.Raw(";");
    }
    out.Raw("}\r\n");
  }
  out.Word("\\viewkind4\\uc1");
}

bool SameLayout(const RtfParagraph& a, const RtfParagraph& b) {
  // Consecutive paragraphs with the same layout share one "\pard".
  return a.align == b.align && a.leftIndent == b.leftIndent && a.firstIndent == b.firstIndent &&
         a.bullet == b.bullet;
}

void WriteBulletText(Out& out, const Tables& t) {
  out.Raw("{");
  // The bullet as shown: character B7 of the Symbol face and a tab.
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
    // The "\pn" destination that describes the bullet list itself.
    out.Word("\\*\\pn\\pnlvlblt\\pnf", t.Face(kSymbolFace));
    out.Word("\\pnindent0");
    out.Raw("{");
    out.Word("\\pntxtb");
    out.Raw("\\'B7}}");
  }
  static const char* const kAlign[] = {nullptr, "\\qc", "\\qr", "\\qj"};
  // Indexed by the alignment's value; the first value writes no word.
  if (const char* a = kAlign[static_cast<int>(p.align)]) out.Word(a);
  // Zero indents are left out.
  if (p.firstIndent) out.Word("\\fi", p.firstIndent);
  if (p.leftIndent) out.Word("\\li", p.leftIndent);
}

// Only what differs from the format in force; nothing is in force at first.
void WriteFormat(Out& out, const RtfCharFormat& f, const std::optional<RtfCharFormat>& was, const Tables& t) {
  // Before the first run the automatic colour and plain text are in force.
  if (was ? was->color != f.color : f.color.has_value()) out.Word("\\cf", t.Color(f.color));
  // With nothing in force, only what differs from plain text is written: a first bold run writes
  // "\b", a first run that is not bold writes nothing.
  if (was ? was->bold != f.bold : f.bold) out.Word(f.bold ? "\\b" : "\\b0");
  if (was ? was->italic != f.italic : f.italic) out.Word(f.italic ? "\\i" : "\\i0");
  if (was ? was->underline != f.underline : f.underline) out.Word(f.underline ? "\\ul" : "\\ulnone");
  // Face and size are always written for the first run, since no default is assumed for them.
  if (!was || was->face != f.face) out.Word("\\f", t.Face(f.face));
  if (!was || was->halfPoints != f.halfPoints) out.Word("\\fs", f.halfPoints);
}

const char* PictureWord(RtfPictureKind kind) {
  switch (kind) {
    case RtfPictureKind::Png: return "\\pngblip";
    case RtfPictureKind::Jpeg: return "\\jpegblip";
    case RtfPictureKind::Metafile: return "\\wmetafile8";
    case RtfPictureKind::Enhanced: return "\\emfblip";
    // Any other kind is written as a device-independent bitmap.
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
    // True at bytes 0, 64, 128 and so on, so each line of 128 hex digits starts on a new line; no
    // data gives just "\r\n}".
    if (i * 2 % kHexPerLine == 0) hex += "\r\n";
    hex += kHex[pic.data[i] >> 4];
    hex += kHex[pic.data[i] & 0xF];
  }
  out.Raw(hex + "\r\n}");
}

}  // namespace

std::string WriteRtf(const RtfDocument& doc) {
  // Collected first because the header must list every face and colour before the body uses them.
  const Tables t = CollectTables(doc);
  Out out;
  WriteHeader(out, t);
  // Carried across paragraphs: "\pard" resets layout, not character format, so only changes are
  // written.
  std::optional<RtfCharFormat> format;
  static const RtfParagraph kEmpty;
  // An empty document is written as one empty paragraph.
  const std::vector<RtfParagraph>& paragraphs = doc.paragraphs.empty() ? std::vector<RtfParagraph>{kEmpty}
                                                                        : doc.paragraphs;
  const RtfParagraph* previous = nullptr;
  for (const RtfParagraph& p : paragraphs) {
    if (!previous || !SameLayout(*previous, p))
      WriteLayout(out, p, t);
    else if (p.bullet)
      WriteBulletText(out, t);
    previous = &p;
    for (const RtfInline& item : p.items) {
      if (const RtfText* run = std::get_if<RtfText>(&item)) {
        // Empty runs are skipped so they write no format changes.
        if (run->text.empty()) continue;
        WriteFormat(out, run->format, format, t);
        format = run->format;
        out.Text(run->text);
      } else if (const RtfPicture* pic = std::get_if<RtfPicture>(&item)) {
        // A picture read from RTF has its group and is written back byte for byte; only one made
        // here is written out from its data.
        if (pic->group.empty())
          WritePicture(out, *pic);
        else
          out.Raw(pic->group);
      } else if (const RtfObject* obj = std::get_if<RtfObject>(&item)) {
        out.Raw(obj->group);
      }
    }
    // Happens at most once, since the format stays set from then on.
    if (!format) {
      // An empty first paragraph still sets the font the control starts with.
      WriteFormat(out, RtfCharFormat{}, std::nullopt, t);
      format = RtfCharFormat{};
    }
    out.Word("\\par");
    out.Raw("\r\n");
  }
  // Closes the group the header opened.
  out.Raw("}\r\n");
  return std::move(out.s);
}

}  // namespace ostrel
