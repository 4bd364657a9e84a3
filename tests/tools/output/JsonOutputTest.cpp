// JsonOutputTest.cpp - JSON documents stay valid for texts of arbitrary bytes.
#include "output/JsonOutput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// 0xFF and 0xFE never occur in UTF-8, and 0xC3 opens a two-byte character that the space after it
// breaks off. The quote, the backslash and the control characters are valid but must be escaped.
constexpr char kHostileBytes[] = "\xFF\xFE quote\" back\\slash \x01\x1F nul\0 \xC3 end";
const std::string kHostileText(kHostileBytes, sizeof kHostileBytes - 1);  // with the zero byte inside

TEST(JsonOutput, WritesValidJsonForAnyBytes) {
    std::ostringstream out;
    tool::WriteJson(out, tool::Json{{"text", kHostileText}, {"n", 1}});
    const tool::Json parsed = tool::Json::parse(out.str());
    const std::string strText = parsed.at("text").get<std::string>();
    // The well-formed part must come back unchanged after parsing; the text searched for ends
    // before the zero byte.
    EXPECT_NE(strText.find("quote\" back\\slash \x01\x1F nul"), std::string::npos);
    EXPECT_NE(strText.find("\xEF\xBF\xBD"), std::string::npos);  // the ill-formed bytes, replaced
    EXPECT_EQ(parsed.at("n"), 1);
    // The document passed in has no such member: WriteJson adds it, and puts it first.
    EXPECT_EQ(parsed.begin().key(), "schema_version");
    EXPECT_EQ(parsed.at("schema_version"), tool::kJsonSchemaVersion);
}

// The writer emits the head's members, then the array element by element, then the tail given to
// Close, and the pieces together must parse as one document.
TEST(JsonOutput, ArrayWriterMakesOneDocument) {
    // No element, one and three cover the empty array and the commas between elements; indentation
    // must not change what is parsed.
    for (const auto& [nElements, bIndent] : {std::pair{0, false}, std::pair{1, false}, std::pair{3, false},
                                             std::pair{0, true}, std::pair{3, true}}) {
        std::ostringstream out;
        {
            // The block ends the writer's life before out is read, so the text parsed below is
            // final.
            tool::CJsonArrayWriter writer(out, tool::Json{{"file", kHostileText}}, "records", bIndent);
            for (int i = 0; i < nElements; ++i) writer.Add(tool::Json{{"i", i}, {"text", kHostileText}});
            writer.Close(tool::Json{{"count", nElements}});
        }
        SCOPED_TRACE(out.str());
        const tool::Json parsed = tool::Json::parse(out.str());
        // Guards the indexing in the loop that follows.
        ASSERT_EQ(parsed.at("records").size(), static_cast<std::size_t>(nElements));
        for (int i = 0; i < nElements; ++i) EXPECT_EQ(parsed["records"][static_cast<std::size_t>(i)]["i"], i);
        EXPECT_EQ(parsed.at("count"), nElements);
        // Members keep their order: the schema's version, head, array, tail.
        std::vector<std::string> keys;
        for (const auto& [strKey, value] : parsed.items()) keys.push_back(strKey);
        EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "file", "records", "count"}));
        EXPECT_EQ(parsed.at("schema_version"), tool::kJsonSchemaVersion);
    }
}

}  // namespace
