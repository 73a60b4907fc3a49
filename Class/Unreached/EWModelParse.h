#pragma once
// Small helpers of the EW utility kit: a model base that fills its text properties from a dictionary
// through a name map and archives itself; pretty-printed JSON of lists and dictionaries; a download
// helper that does nothing yet; and a date writer with one shared formatter.
//
//   class Student : public EWModelParse {
//   public:
//       std::optional<std::string> userName;
//       AttributeMap attributeMapDictionary() const override { return { { "userName", "user_name" } }; }
//       std::optional<std::string>* attribute(const std::string& name) override
//       {
//           return name == "userName" ? &userName : nullptr;
//       }
//       std::string className() const override { return "Student"; }
//   };
//   Student s;
//   s.initWithData({ { "user_name", "张三" } });   // s.userName == "张三"

#include "Platform/Core/Clock.h"
#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class EWModelParse {
public:
    // Property name -> key of the source dictionary, in the order the model lists them.
    using AttributeMap = std::vector<std::pair<std::string, std::string>>;

    virtual ~EWModelParse() = default;

    // setAttributes() with the dictionary.
    void initWithData(const core::Value& data);
    // For each mapped property the model has, sets it to the source value under the mapped key as
    // text (a number as its decimal text). A key the source lacks (or holds null) leaves the property
    // as it is. Anything other than a dictionary, or a model without a map, changes nothing. Setters
    // run on the main loop; called from another thread this waits for them.
    void setAttributes(const core::Value& object);
    // The name map; the base has none, which makes every mapping operation do nothing.
    virtual std::optional<AttributeMap> attributeMapDictionary() const { return std::nullopt; }
    // The property of that name, or nothing when the model has none ("does not answer the setter").
    virtual std::optional<std::string>* attribute(const std::string&) { return nullptr; }
    const std::optional<std::string>* attribute(const std::string& name) const
    {
        return const_cast<EWModelParse*>(this)->attribute(name);
    }
    // "set" + the name with its first character in upper case + ":" ("userName" -> "setUserName:").
    static std::string getSetterSelWithAttributeName(const std::string& name);

    // Archiving: a dictionary from property name to value, holding the properties that are set.
    core::Value encodeWithCoder() const;
    void initWithCoder(const core::Value& coder);
    // The archive as bytes (the dictionary above, serialised).
    std::string getArchiveData() const;
    static core::Value archiveFromData(const std::string& data);

    // "Class:{ [name=value]  [other=nil] }"; an unset or empty property shows as nil.
    std::string description() const;
    virtual std::string className() const { return "EWModelParse"; }
};

// Pretty-printed JSON text (UTF-8) of a list or dictionary; nothing for anything else, or when the
// value cannot be written (the failure is logged as "Json format error ...").
std::optional<std::string> ew_jsonStringFromArray(const core::Value& array);
std::optional<std::string> ew_jsonStringFromDictionary(const core::Value& dictionary);
std::optional<std::string> ew_jsonStringFromObject(const core::Value& object);
std::optional<std::string> formatData(const core::Value& object);

class WKHttpTools {
public:
    // Reserved for a download; does nothing.
    void wk_downFileWith(const core::Value&) { }
};

class JudgingInfo {
public:
    // The date written with the pattern by the one shared formatter (main loop only). Patterns are
    // the platform's: "yyyy" is the calendar year.
    static std::string returnDateStr(core::Date date, const std::string& pattern);
};

} // namespace kestro
