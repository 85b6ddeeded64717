/*
 * Holds the fixed list of template names: the variables, then the two banners, then the dish-line
 * columns. It is built once and handed out by reference.
 */
#include "template_fields.h"

using namespace Qt::StringLiterals;

namespace cookhub {

const std::vector<TemplateField>& templateFields() {
    using Kind = TemplateField::Kind;
    // A function-local static is initialised once, on the first call, even when several threads
    // make that call. A name with a colon, such as "Nums:qty" or "num_price:money", carries a
    // format after the colon, which plainName strips.
    static const std::vector<TemplateField> fields = {
        {Kind::Variable, u"标题"_s, u"单据名称"_s},
        {Kind::Variable, u"桌号"_s, u"桌号"_s},
        {Kind::Variable, u"桌名"_s, u"桌名"_s},
        {Kind::Variable, u"旧桌号"_s, u"转台前桌号"_s},
        {Kind::Variable, u"旧桌名"_s, u"转台前桌名"_s},
        {Kind::Variable, u"厨打名称"_s, u"档口名称"_s},
        {Kind::Variable, u"单号"_s, u"账单号"_s},
        {Kind::Variable, u"开单时间"_s, u"开单时间"_s},
        {Kind::Variable, u"合计金额"_s, u"合计金额"_s},
        {Kind::Variable, u"实收金额"_s, u"实收金额"_s},
        {Kind::Variable, u"赠送金额"_s, u"赠送金额"_s},
        {Kind::Variable, u"操作员"_s, u"操作员"_s},
        {Kind::Banner, u"转自打印机"_s, u"原打印机（在备用打印机上打印时）"_s},
        {Kind::Banner, u"延迟分钟"_s, u"延迟分钟（入队后超过 LateMinutes 才打印时）"_s},
        {Kind::Column, u"DishName"_s, u"菜品名称"_s},
        {Kind::Column, u"Nums:qty"_s, u"数量"_s},
        {Kind::Column, u"DishUnit"_s, u"单位"_s},
        {Kind::Column, u"num_price:money"_s, u"单价"_s},
        {Kind::Column, u"vch_print_memo"_s, u"备注"_s},
        {Kind::Column, u"ch_dish_barcode"_s, u"规格"_s},
        {Kind::Column, u"num_AddPrice:money"_s, u"加价"_s},
        {Kind::Column, u"vch_reason"_s, u"退菜原因"_s},
        {Kind::Column, u"ch_oldtableno"_s, u"菜品原桌号"_s},
        {Kind::Column, u"ch_oldtableName"_s, u"菜品原桌名"_s},
    };
    return fields;
}

}  // namespace cookhub
