// The names a ticket template can print, in one list: the variables the printing pass
// sets for every ticket, the two banners it sets only when they apply, and the columns
// of a dish line. The template designer lists them, the sample ticket fills them, and a
// test holds both to what the printing pass really sets.
#pragma once

#include <QString>

#include <vector>

namespace cookhub {

struct TemplateField {
    enum class Kind { Variable, Banner, Column };
    Kind kind;
    QString name;     // as a template writes it inside braces, with a format if any
    QString meaning;  // for the designer's list
    // The name without its format ("Nums" of "Nums:qty").
    QString plainName() const { return name.section(u':', 0, 0); }
};

const std::vector<TemplateField>& templateFields();

}  // namespace cookhub
