// An edit's validator for text that goes onto the wire or into the suite's
// files as Windows-1252: a character that has no Windows-1252 form is not
// taken, so the text never has to be changed or refused afterwards.
#pragma once

#include <QValidator>
#include <string>

namespace ostrel {

class Cp1252Validator : public QValidator {
 public:
  explicit Cp1252Validator(QObject* parent = nullptr) : QValidator(parent) {}
  State validate(QString& input, int& pos) const override;
};

// The UTF-8 of a widget's text as Windows-1252; characters without a form
// there (which a validator keeps out) become "?".
std::string ToCp1252(const QString& text);

}  // namespace ostrel
