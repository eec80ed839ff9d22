// The RTF reader: one pass over the input with a stack of group states.
#include "console/notes/format/rtfreader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/textcodec.h"

namespace ostrel {
namespace {

constexpr std::size_t kMaxWord = 32;
constexpr int kMaxDigits = 10;
constexpr std::size_t kMaxFontName = 256;
constexpr int kDefaultHalfPoints = 24;  // RTF's own default: 12 points
// Plain text is shown in the control's own format: 10 points.
constexpr int kPlainHalfPoints = 20;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One control word or symbol at a "\": its name, parameter and length.
struct Control {
  std::string_view word;  // letters; empty for a control symbol
  char symbol = 0;
  bool hasParam = false;
  long param = 0;
  std::size_t length = 0;  // the bytes it takes, its delimiting blank included
};

Control ReadControl(std::string_view in, std::size_t pos) {
  Control c;
  std::size_t p = pos + 1;
  if (p >= in.size()) {
    c.length = 1;
    return c;
  }
  if (!IsLetter(in[p])) {
    c.symbol = in[p];
    c.length = 2;
    return c;
  }
  std::size_t start = p;
  while (p < in.size() && IsLetter(in[p])) ++p;
  c.word = in.substr(start, std::min(p - start, kMaxWord));
  bool negative = p < in.size() && in[p] == '-' && p + 1 < in.size() && IsDigit(in[p + 1]);
  if (negative) ++p;
  int digits = 0;
  while (p < in.size() && IsDigit(in[p])) {
    if (digits++ < kMaxDigits) c.param = c.param * 10 + (in[p] - '0');
    ++p;
  }
  c.hasParam = digits > 0;
  if (negative) c.param = -c.param;
  if (p < in.size() && in[p] == ' ') ++p;
  c.length = p - pos;
  return c;
}

// The bytes "\binN" covers, within what is left.
std::size_t BinLength(const Control& c, std::size_t left) {
  if (!c.hasParam || c.param <= 0) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(c.param), left);
}

// The first control word of the group at `start`, "\*" stepped over.
std::string_view FirstWord(std::string_view in, std::size_t start, bool* starred = nullptr) {
  std::size_t p = start + 1;
  while (p < in.size() && (in[p] == '\r' || in[p] == '\n')) ++p;
  if (p + 1 < in.size() && in[p] == '\\' && in[p + 1] == '*') {
    if (starred) *starred = true;
    p += 2;
    while (p < in.size() && (in[p] == '\r' || in[p] == '\n' || in[p] == ' ')) ++p;
  }
  if (p >= in.size() || in[p] != '\\') return {};
  return ReadControl(in, p).word;
}

std::uint8_t FromHexPair(int high, int low) { return static_cast<std::uint8_t>(high << 4 | low); }

// A picture's kind, size and bytes from its group.
RtfPicture ReadPicture(std::string_view group, std::size_t maxBytes) {
  RtfPicture pic;
  pic.group = std::string(group);
  int depth = 0, high = -1;
  for (std::size_t p = 0; p < group.size();) {
    char ch = group[p];
    if (ch == '{') {
      if (++depth > 1) {  // "{\*\blipuid ...}" and the like
        std::size_t end = RtfGroupEnd(group, p);
        if (end == std::string_view::npos) break;
        --depth;
        p = end;
        continue;
      }
      ++p;
    } else if (ch == '}') {
      --depth;
      ++p;
    } else if (ch == '\\') {
      Control c = ReadControl(group, p);
      p += c.length;
      const std::string_view w = c.word;
      int v = static_cast<int>(std::clamp<long>(c.param, -1'000'000, 1'000'000));
      if (w == "wmetafile") pic.kind = RtfPictureKind::Metafile;
      else if (w == "emfblip") pic.kind = RtfPictureKind::Enhanced;
      else if (w == "pngblip") pic.kind = RtfPictureKind::Png;
      else if (w == "jpegblip") pic.kind = RtfPictureKind::Jpeg;
      else if (w == "dibitmap") pic.kind = RtfPictureKind::Dib;
      else if (w == "picw") pic.width = v;
      else if (w == "pich") pic.height = v;
      else if (w == "picwgoal") pic.goalWidth = v;
      else if (w == "pichgoal") pic.goalHeight = v;
      else if (w == "bin") {
        std::size_t n = BinLength(c, group.size() - p);
        if (pic.data.size() + n <= maxBytes) pic.data.insert(pic.data.end(), group.begin() + p, group.begin() + p + n);
        p += n;
      }
    } else {
      int h = HexValue(ch);
      if (h >= 0 && pic.data.size() < maxBytes) {
        if (high < 0) high = h;
        else pic.data.push_back(FromHexPair(high, h)), high = -1;
      }
      ++p;
    }
  }
  if (pic.kind == RtfPictureKind::Other && pic.data.size() > 2 && pic.data[0] == 'B' && pic.data[1] == 'M')
    pic.kind = RtfPictureKind::Bmp;
  return pic;
}

// An object's class and the picture its "\result" shows.
RtfObject ReadObject(std::string_view group, std::size_t maxBytes) {
  RtfObject obj;
  obj.group = std::string(group);
  for (std::size_t p = 1; p < group.size();) {
    char ch = group[p];
    if (ch == '\\') {
      p += ReadControl(group, p).length;
      continue;
    }
    if (ch != '{') {
      ++p;
      continue;
    }
    std::string_view word = FirstWord(group, p);
    // "\result", "\shppict" and the like: look inside, without looking for
    // their end first, which would scan nested groups once per level.
    if (word != "objclass" && word != "pict" && word != "objdata") {
      ++p;
      continue;
    }
    std::size_t end = RtfGroupEnd(group, p);
    if (end == std::string_view::npos) break;
    if (word == "objclass") {
      std::string_view inside = group.substr(p, end - p);
      std::size_t text = inside.find("objclass") + 8;
      while (text < inside.size() && inside[text] == ' ') ++text;
      obj.className = std::string(inside.substr(text, inside.size() - 1 - text));
      p = end;
    } else if (word == "pict" && !obj.picture) {
      obj.picture = ReadPicture(group.substr(p, end - p), maxBytes);
      p = end;
    } else {
      p = end;  // a second picture, or the object's data
    }
  }
  return obj;
}

enum class Dest { Text, FontTable, ColorTable, Bullet, FieldInstruction, Skip };

struct State {
  Dest dest = Dest::Text;
  int font = -1;  // -1: the default font
  int halfPoints = kDefaultHalfPoints;
  int color = 0;
  bool bold = false, italic = false, underline = false;
  RtfAlign align = RtfAlign::Left;
  int leftIndent = 0, firstIndent = 0;
  bool bullet = false;
  int uc = 1;
  bool starred = false;
  int link = -1;  // the link of the field result the text is in, an index into the reader's links
};

// As many fonts as colours: enough for any note, and a bound on what a
// hostile table can make us keep.
constexpr std::size_t kMaxFonts = 0xFFFF;
// A text longer than this goes to the sink in pieces, so that a sink that
// counts what it takes can stop before the whole text is read.
constexpr std::size_t kRunPiece = 64 * 1024;
// A field instruction is kept only as far as a HYPERLINK needs.
constexpr std::size_t kMaxInstruction = kMaxLinkBytes + 256;

class Reader {
 public:
  Reader(std::string_view in, RtfSink& sink, const RtfLimits& limits) : in_(in), sink_(sink), limits_(limits) {}

  void Run() {
    if (!IsRtf(in_)) return RunPlain();
    while (pos_ < in_.size() && !stopped_) Step();
    Finish();
  }

  // Steps over the document's first word and the groups that make its
  // head (its tables and the like), as far as nothing of its content has
  // been read.
  RtfHead Head() {
    RtfHead head;
    Step();  // the document's group
    if (pos_ < in_.size() && in_[pos_] == '\\') Step();  // "\rtf1"
    head.contentAt = pos_;
    while (pos_ < in_.size() && !stopped_) {
      const char c = in_[pos_];
      if (c == '\r' || c == '\n') {
        ++pos_;
        continue;
      }
      if (c == '{') {
        bool starred = false;
        const std::string_view word = FirstWord(in_, pos_, &starred);
        const std::size_t end = RtfGroupEnd(in_, pos_);
        if ((!starred && !IsHeadGroup(word)) || end == std::string_view::npos) break;
        if (word == "fonttbl") head.fontTableAt = static_cast<std::size_t>(word.data() - in_.data()) + word.size();
        if (word == "colortbl") head.colorTableEnd = end - 1;
        while (pos_ < end && !stopped_) Step();
        if (Begun()) break;
        head.contentAt = end;
        continue;
      }
      // A control word may set what the content starts with; a symbol is
      // content itself.
      if (c != '\\' || ReadControl(in_, pos_).word.empty()) break;
      Step();
      if (Begun()) break;
    }
    // "\fonttbl" may end with the blank that delimits it.
    if (head.fontTableAt != std::string_view::npos && head.fontTableAt < in_.size() && in_[head.fontTableAt] == ' ')
      ++head.fontTableAt;
    head.colors = colors_.size();
    return head;
  }

 private:
  // The rich-edit control reads text that is not RTF line by line: a
  // carriage return, a line feed or both end a paragraph.
  void RunPlain() {
    state_.halfPoints = kPlainHalfPoints;
    while (pos_ < in_.size() && !stopped_) {
      const char c = in_[pos_++];
      if (c != '\r' && c != '\n') {
        Byte(static_cast<unsigned char>(c));
        continue;
      }
      if (c == '\r' && pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
      EndParagraph();
    }
    Finish();
  }

  void Finish() {
    FlushRun();
    // The paragraph begun always ends, also when the sink stopped the reading.
    if (paragraphOpen_) EndParagraph();
  }

  static bool IsHeadGroup(std::string_view w) {
    static constexpr std::array<std::string_view, 10> kHead = {"fonttbl", "colortbl", "stylesheet", "info",
                                                               "listtable", "listoverridetable", "rsidtbl",
                                                               "xmlnstbl", "filetbl", "revtbl"};
    return std::find(kHead.begin(), kHead.end(), w) != kHead.end();
  }

  // Whether anything of the content has been read.
  bool Begun() const { return paragraphOpen_ || ended_ || (haveRun_ && !run_.text.empty()); }

  void Step() {
    char c = in_[pos_];
    if (c == '{') return OpenGroup();
    if (c == '}') return CloseGroup();
    if (c == '\\') return ControlAt();
    ++pos_;
    if (c == '\r' || c == '\n' || c == '\0') return;
    Byte(static_cast<unsigned char>(c));
  }

  void OpenGroup() {
    std::string_view word = state_.dest == Dest::Text ? FirstWord(in_, pos_) : std::string_view();
    bool verbatim = word == "pict" || word == "object";
    const bool deep = static_cast<int>(stack_.size()) >= limits_.maxDepth;
    if (verbatim || deep) {
      std::size_t end = RtfGroupEnd(in_, pos_);
      if (end == std::string_view::npos) {
        stopped_ = true;  // the rest is inside a group that never ends
        if (deep && state_.dest == Dest::Text) PassOver();
        return;
      }
      if (verbatim && end - pos_ <= limits_.maxPictureBytes) {
        std::string_view group = in_.substr(pos_, end - pos_);
        if (word == "pict")
          AddItem(ReadPicture(group, limits_.maxPictureBytes));
        else
          AddItem(ReadObject(group, limits_.maxPictureBytes));
      } else if (state_.dest == Dest::Text) {
        PassOver();
      }
      pos_ = end;
      return;
    }
    ++pos_;
    stack_.push_back(state_);
    state_.starred = false;
    groupStart_ = true;
  }

  void CloseGroup() {
    ++pos_;
    if (state_.dest == Dest::FontTable) CommitFont();
    if (!stack_.empty()) {
      state_ = stack_.back();
      stack_.pop_back();
    }
    // Only the links of the fields still open are kept.
    links_.resize(std::min(links_.size(), static_cast<std::size_t>(state_.link + 1)));
    // A "}" with nothing open (a caller's text pasted in) changes nothing.
    groupStart_ = false;
    formatDirty_ = true;
  }

  void ControlAt() {
    Control c = ReadControl(in_, pos_);
    pos_ += c.length;
    bool atStart = std::exchange(groupStart_, false);
    if (c.word.empty()) return Symbol(c.symbol, atStart);
    bool starred = std::exchange(state_.starred, false);
    if (c.word == "bin") {
      pos_ += BinLength(c, in_.size() - pos_);
      return;
    }
    if ((atStart || starred) && Destination(c.word, starred)) return;
    switch (state_.dest) {
      case Dest::Text: return TextWord(c);
      case Dest::FontTable:
        if (c.word == "f") fontNumber_ = c.param, fontPending_ = true;
        return;
      case Dest::ColorTable: return ColorWord(c);
      case Dest::Bullet:
        if (c.word == "pnlvlblt" || c.word == "pnlvlbody" || c.word == "pnlvlcont")
          if (!stack_.empty()) stack_.back().bullet = true;
        return;
      case Dest::FieldInstruction:
      case Dest::Skip: return;
    }
  }

  void Symbol(char symbol, bool atStart) {
    switch (symbol) {
      case '\'': {
        int high = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
        int low = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
        if (high < 0 || low < 0) return;
        pos_ += 2;
        return Byte(FromHexPair(high, low));
      }
      case '*':
        if (atStart) state_.starred = true;
        groupStart_ = atStart;
        return;
      case '\\':
      case '{':
      case '}': return Byte(static_cast<unsigned char>(symbol));
      case '~': return CodePoint(0xA0);
      case '_': return CodePoint('-');
      case '\r':
      case '\n':
        if (state_.dest == Dest::Text) EndParagraph();
        return;
      default: return;  // "\-", "\|", "\:" and unknown symbols
    }
  }

  // A group that opens with one of these words is a destination.
  bool Destination(std::string_view w, bool starred) {
    if (w == "fonttbl") return SetDest(Dest::FontTable);
    if (w == "colortbl") {
      colors_.clear();
      ResetColor();
      return SetDest(Dest::ColorTable);
    }
    if (w == "pn") return SetDest(Dest::Bullet);
    if (w == "field") {
      instruction_.clear();
      return SetDest(Dest::Text);
    }
    if (w == "fldinst") return SetDest(Dest::FieldInstruction);
    if (w == "fldrslt") {
      formatDirty_ = true;
      // The field's result is the link's text.
      if (std::string target = HyperlinkTarget(instruction_); !target.empty()) {
        links_.push_back(std::move(target));
        state_.link = static_cast<int>(links_.size()) - 1;
      }
      return SetDest(Dest::Text);
    }
    if (w == "shppict") return SetDest(Dest::Text);
    static constexpr std::array<std::string_view, 17> kSkipped = {
        "pntext",  "pntxtb",  "pntxta",  "listtext", "stylesheet", "info",       "header",    "footer",  "headerl",
        "headerr", "footerl", "footerr", "footnote", "nonshppict", "listtable", "rsidtbl", "xmlnstbl"};
    if (starred || std::find(kSkipped.begin(), kSkipped.end(), w) != kSkipped.end()) return SetDest(Dest::Skip);
    return false;
  }

  bool SetDest(Dest d) {
    state_.dest = d;
    return true;
  }

  void TextWord(const Control& c) {
    const std::string_view w = c.word;
    const bool on = !c.hasParam || c.param != 0;
    const int v = static_cast<int>(std::clamp<long>(c.param, -1'000'000, 1'000'000));
    if (w == "par" || w == "page" || w == "sect") return EndParagraph();
    if (w == "pard") {
      state_.align = RtfAlign::Left;
      state_.leftIndent = state_.firstIndent = 0;
      state_.bullet = false;
      return;
    }
    if (w == "tab") return CodePoint('\t');
    if (w == "line") return CodePoint('\n');
    if (w == "u") {
      UnicodeUnit(static_cast<unsigned>(c.param < 0 ? c.param + 65536 : c.param) & 0xFFFF);
      skip_ = state_.uc;
      return;
    }
    if (w == "uc") {
      state_.uc = std::clamp(v, 0, 10);
      return;
    }
    if (w == "deff") {
      defaultFont_ = c.param;
      return;
    }
    if (w == "ql") state_.align = RtfAlign::Left;
    else if (w == "qc") state_.align = RtfAlign::Center;
    else if (w == "qr") state_.align = RtfAlign::Right;
    else if (w == "qj") state_.align = RtfAlign::Justify;
    else if (w == "li") state_.leftIndent = v;
    else if (w == "fi") state_.firstIndent = v;
    else if (CharWord(w, on, v)) formatDirty_ = true;
    else if (const char32_t* cp = NamedCharacter(w)) CodePoint(*cp);
  }

  bool CharWord(std::string_view w, bool on, int v) {
    if (w == "plain") {
      state_.font = -1;
      state_.halfPoints = kDefaultHalfPoints;
      state_.color = 0;
      state_.bold = state_.italic = state_.underline = false;
    } else if (w == "b") state_.bold = on;
    else if (w == "i") state_.italic = on;
    else if (w == "ulnone") state_.underline = false;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth") state_.underline = on;
    else if (w == "f") state_.font = v;
    else if (w == "fs") state_.halfPoints = std::clamp(v, 2, 3276);
    else if (w == "cf") state_.color = v;
    else return false;
    return true;
  }

  static const char32_t* NamedCharacter(std::string_view w) {
    static const std::pair<std::string_view, char32_t> kNamed[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018}, {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", ' '}, {"enspace", ' '}};
    for (const auto& [name, cp] : kNamed)
      if (name == w) return &cp;
    return nullptr;
  }

  void ColorWord(const Control& c) {
    int v = static_cast<int>(std::clamp<long>(c.param, 0, 255));
    if (c.word == "red") red_ = v, colorSet_ = true;
    else if (c.word == "green") green_ = v, colorSet_ = true;
    else if (c.word == "blue") blue_ = v, colorSet_ = true;
  }

  void ResetColor() {
    red_ = green_ = blue_ = 0;
    colorSet_ = false;
  }

  // A font is taken at its ";" or at the end of its group, even without a name.
  void CommitFont() {
    if (!fontPending_ && fontName_.empty()) return;
    // The first definition of a number is the one that counts.
    if (fonts_.size() < kMaxFonts) fonts_.try_emplace(fontNumber_, Cp1252ToUtf8(TrimChars(fontName_, " ")));
    fontName_.clear();
    fontPending_ = false;
  }

  // One character of the input's code page, wherever it goes.
  void Byte(unsigned char b) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    switch (state_.dest) {
      case Dest::Text:
      case Dest::FieldInstruction: return CodePoint(Cp1252ToCodePoint(b));
      case Dest::FontTable:
        if (b == ';') CommitFont();
        else if (fontName_.size() < kMaxFontName) fontName_ += static_cast<char>(b);
        return;
      case Dest::ColorTable:
        if (b != ';' || colors_.size() >= 0xFFFF) return;
        colors_.push_back(colorSet_ ? std::optional<ColorRef>(MakeColorRef(red_, green_, blue_)) : std::nullopt);
        ResetColor();
        return;
      default: return;
    }
  }

  void UnicodeUnit(unsigned unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      high_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
      if (high_) CodePoint(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
      high_ = 0;
      return;
    }
    high_ = 0;
    CodePoint(unit);
  }

  RtfCharFormat CurrentFormat() const {
    RtfCharFormat f;
    long number = state_.font < 0 ? defaultFont_ : state_.font;
    auto font = fonts_.find(number);
    if (font != fonts_.end()) f.face = font->second;
    f.halfPoints = state_.halfPoints;
    if (state_.color > 0 && static_cast<std::size_t>(state_.color) < colors_.size()) f.color = colors_[state_.color];
    f.bold = state_.bold;
    f.italic = state_.italic;
    f.underline = state_.underline;
    if (state_.link >= 0) f.link = links_[static_cast<std::size_t>(state_.link)];
    return f;
  }

  void CodePoint(char32_t cp) {
    if (cp == 0) return;
    if (state_.dest == Dest::FieldInstruction) {
      if (instruction_.size() < kMaxInstruction) AppendUtf8(instruction_, cp);
      return;
    }
    if (state_.dest != Dest::Text) return;
    // Text holds tabs and line breaks and no other control characters;
    // the separators of lines and paragraphs are what they say, and the
    // characters that stand for objects or frames in a document stand for
    // nothing here.
    if (cp == 0x2028) cp = '\n';
    if (cp == 0x2029) return EndParagraph();
    if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F || cp == 0xFFFC || cp == 0xFDD0 || cp == 0xFDD1) return;
    if (formatDirty_ || !haveRun_) {
      RtfCharFormat format = CurrentFormat();
      if (!haveRun_ || run_.format != format) {
        FlushRun();
        run_.format = std::move(format);
        haveRun_ = true;
      }
      formatDirty_ = false;
    }
    AppendUtf8(run_.text, cp);
    if (run_.text.size() >= kRunPiece) FlushRun();
  }

  // The text read so far goes to the sink; more of the same format may follow.
  void FlushRun() {
    if (!haveRun_ || run_.text.empty()) return;
    Emit(RtfText{run_.format, std::exchange(run_.text, {})});
  }

  void Emit(RtfInline&& item) {
    if (sinkFull_) return;
    paragraphOpen_ = true;
    if (!sink_.Item(std::move(item))) stopped_ = sinkFull_ = true;
  }

  void PassOver() {
    if (!sinkFull_) sink_.LeftOut();
  }

  void AddItem(RtfInline item) {
    FlushRun();
    Emit(std::move(item));
    formatDirty_ = true;
  }

  void EndParagraph() {
    FlushRun();
    RtfParagraph layout;
    layout.align = state_.align;
    layout.leftIndent = state_.leftIndent;
    layout.firstIndent = state_.firstIndent;
    layout.bullet = state_.bullet;
    paragraphOpen_ = false;
    ended_ = true;
    formatDirty_ = true;
    if (!sink_.EndParagraph(layout)) stopped_ = sinkFull_ = true;
  }

  std::string_view in_;
  RtfSink& sink_;
  const RtfLimits& limits_;
  std::size_t pos_ = 0;
  bool stopped_ = false;   // nothing more is read
  bool sinkFull_ = false;  // the sink takes nothing more
  State state_;
  std::vector<State> stack_;
  bool groupStart_ = false;
  int skip_ = 0;
  unsigned high_ = 0;
  std::map<long, std::string> fonts_;  // by number
  long defaultFont_ = 0;
  long fontNumber_ = 0;
  bool fontPending_ = false;
  std::string fontName_;
  std::vector<std::optional<ColorRef>> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;
  bool formatDirty_ = true;
  // The run being read, and whether one has begun.
  RtfText run_;
  bool haveRun_ = false;
  // Whether the sink has items of a paragraph not yet ended, and whether
  // it has been given a paragraph's end.
  bool paragraphOpen_ = false;
  bool ended_ = false;
  // The instruction of the last field begun, and the links of the field
  // results the reading is in, innermost last.
  std::string instruction_;
  std::vector<std::string> links_;
};

// The model, as long as it costs no more than the cap.
class ModelBuilder final : public RtfSink {
 public:
  explicit ModelBuilder(std::size_t cap) : cap_(cap) {}

  bool Item(RtfInline&& item) override {
    RtfText* run = std::get_if<RtfText>(&item);
    RtfText* last = run && !paragraph_.items.empty() ? std::get_if<RtfText>(&paragraph_.items.back()) : nullptr;
    if (last && last->format == run->format) return AppendText(last->text, run->text);
    if (run) {
      // A run that does not fit whole keeps what fits.
      std::string text = std::exchange(run->text, {});
      if (!Spend(ModelCost(item))) return false;
      paragraph_.items.push_back(std::move(item));
      return AppendText(std::get<RtfText>(paragraph_.items.back()).text, text);
    }
    if (!Spend(ModelCost(item))) return false;
    paragraph_.items.push_back(std::move(item));
    return true;
  }

  bool EndParagraph(const RtfParagraph& layout) override {
    // Counted against the cap, but the paragraph begun is always kept.
    bool fits = Spend(kParagraphCost);
    paragraph_.align = layout.align;
    paragraph_.leftIndent = layout.leftIndent;
    paragraph_.firstIndent = layout.firstIndent;
    paragraph_.bullet = layout.bullet;
    doc_.paragraphs.push_back(std::exchange(paragraph_, {}));
    return fits;
  }

  void LeftOut() override { complete_ = false; }

  RtfDocument Take() { return std::move(doc_); }
  bool Complete() const { return complete_; }

 private:
  bool Spend(std::size_t n) {
    if (used_ + n > cap_) {
      complete_ = false;
      return false;
    }
    used_ += n;
    return true;
  }

  bool AppendText(std::string& to, std::string_view text) {
    std::size_t fits = std::min(text.size(), cap_ - std::min(cap_, used_));
    // Cut at a character's first byte.
    while (fits < text.size() && fits > 0 && (static_cast<unsigned char>(text[fits]) & 0xC0) == 0x80) --fits;
    to.append(text.substr(0, fits));
    used_ += fits;
    if (fits == text.size()) return true;
    complete_ = false;
    return false;
  }

  std::size_t cap_;
  std::size_t used_ = 0;
  bool complete_ = true;
  RtfDocument doc_;
  RtfParagraph paragraph_;
};

// The heap a string holds beyond itself (short strings live inside it).
std::size_t HeapOf(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
std::size_t HeapOf(const RtfPicture& p) { return HeapOf(p.group) + p.data.capacity(); }

}  // namespace

std::size_t RtfGroupEnd(std::string_view in, std::size_t start) {
  std::size_t depth = 0;
  for (std::size_t p = start; p < in.size();) {
    char c = in[p];
    if (c == '{') {
      ++depth;
      ++p;
    } else if (c == '}') {
      ++p;
      if (--depth == 0) return p;
    } else if (c == '\\') {
      Control control = ReadControl(in, p);
      p += control.length;
      if (control.word == "bin") p += BinLength(control, in.size() - p);
    } else {
      ++p;
    }
  }
  return std::string_view::npos;
}

bool IsRtf(std::string_view body) { return body.substr(0, 5) == "{\\rtf"; }

void ReadRtf(std::string_view rtf, RtfSink& sink, const RtfLimits& limits) { Reader(rtf, sink, limits).Run(); }

namespace {

// Takes nothing; the head's reading stops where content begins.
class NoSink final : public RtfSink {
 public:
  bool Item(RtfInline&&) override { return true; }
  bool EndParagraph(const RtfParagraph&) override { return true; }
};

// The words that name a font or a colour by its number, as this reader and
// the rich-edit control read them.
bool NamesFont(std::string_view w) {
  return w == "f" || w == "deff" || w == "af" || w == "adeff" || w == "pnf" || w == "stshfdbch" ||
         w == "stshfloch" || w == "stshfhich" || w == "stshfbi";
}
bool NamesColor(std::string_view w) {
  return w == "cf" || w == "cb" || w == "highlight" || w == "chcbpat" || w == "chcfpat" || w == "cbpat" ||
         w == "cfpat" || w == "ulc" || w == "brdrcf";
}

// Every font and colour number the body uses, wherever it is.
void ScanNumbers(std::string_view in, RtfHead& head) {
  head.fontsUsed.assign(kMaxFontNumber + 1, false);
  for (std::size_t p = 0; p < in.size();) {
    if (in[p] != '\\') {
      ++p;
      continue;
    }
    const Control c = ReadControl(in, p);
    p += c.length;
    if (c.word == "bin") p += BinLength(c, in.size() - p);
    if (!c.hasParam) continue;
    if (NamesFont(c.word) && c.param >= 0) head.fontsUsed[std::min(c.param, kMaxFontNumber)] = true;
    if (NamesColor(c.word) && c.param >= 0)
      head.colorsUsed = std::max(head.colorsUsed, static_cast<std::size_t>(std::min<long>(c.param, 0xFFFF)) + 1);
  }
}

}  // namespace

RtfHead ReadRtfHead(std::string_view rtf) {
  NoSink none;
  const RtfLimits limits;
  RtfHead head = Reader(rtf, none, limits).Head();
  ScanNumbers(rtf, head);
  return head;
}

RtfDocument ReadRtf(std::string_view rtf, const RtfLimits& limits, bool* complete) {
  ModelBuilder model(limits.maxTotalBytes);
  ReadRtf(rtf, model, limits);
  if (complete) *complete = model.Complete();
  return model.Take();
}

std::size_t ModelCost(const RtfInline& item) {
  std::size_t heap = 0;
  if (const RtfText* run = std::get_if<RtfText>(&item))
    heap = HeapOf(run->text) + HeapOf(run->format.face) + HeapOf(run->format.link);
  else if (const RtfPicture* pic = std::get_if<RtfPicture>(&item))
    heap = HeapOf(*pic);
  else if (const RtfObject* obj = std::get_if<RtfObject>(&item))
    heap = HeapOf(obj->group) + HeapOf(obj->className) + (obj->picture ? HeapOf(*obj->picture) : 0);
  return sizeof(RtfInline) + heap;
}

std::string HyperlinkTarget(std::string_view instruction) {
  // Words of the instruction: quoted ones whole, the others up to a blank.
  std::vector<std::string_view> words;
  for (std::size_t p = 0; p < instruction.size();) {
    char c = instruction[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '"') {
      std::size_t end = instruction.find('"', p + 1);
      if (end == std::string_view::npos) end = instruction.size();
      words.push_back(instruction.substr(p + 1, end - p - 1));
      p = end + 1;
    } else {
      std::size_t end = instruction.find_first_of(" \t\r\n\"", p);
      if (end == std::string_view::npos) end = instruction.size();
      words.push_back(instruction.substr(p, end - p));
      p = end;
    }
  }
  if (words.empty() || !AsciiIEquals(words[0], "HYPERLINK")) return {};
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w.size() == 2 && w[0] == '\\') {
      // "\l" names a place in the document, not a target; "\o" and "\t"
      // take a value; "\m" and "\n" none.
      char s = static_cast<char>(w[1] | 0x20);
      if (s == 'l') return {};
      if (s == 'o' || s == 't') ++i;
      continue;
    }
    if (w.empty() || w.size() > kMaxLinkBytes) return {};
    return std::string(w);
  }
  return {};
}

Bytes ReadObjectData(std::string_view group, std::size_t maxBytes) {
  for (std::size_t p = 1; p < group.size();) {
    if (group[p] == '\\') {
      p += ReadControl(group, p).length;
    } else if (group[p] != '{') {
      ++p;
    } else {
      std::size_t end = RtfGroupEnd(group, p);
      if (end == std::string_view::npos) break;
      // Its hex digits and "\binN" bytes are read as a picture's are.
      if (FirstWord(group, p) == "objdata") return ReadPicture(group.substr(p, end - p), maxBytes).data;
      p = end;
    }
  }
  return {};
}

}  // namespace ostrel
