// The safe-math rewrite decides, character by character, what counts as a call of a
// built-in; these cases pin down each part of that rule.
#include <gtest/gtest.h>

#include <string>

#include "fx/ShaderAssembly.h"

namespace {

struct RewriteCase {
    const char* what;
    std::string in;
    std::string out;
};

class SafeMathRewriteCase : public testing::TestWithParam<RewriteCase> {};

TEST_P(SafeMathRewriteCase, RewritesExactlyTheCalls) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(fx::SafeMathRewrite(c.in), c.out) << c.what;
}

const RewriteCase kRewriteCases[] = {
    // Each of the seven redirected names.
    {"smoothstep", "a = smoothstep(0.0, 1.0, x);", "a = fxSmoothstep(0.0, 1.0, x);"},
    {"normalize", "n = normalize(v);", "n = fxNormalize(v);"},
    {"sqrt", "r = sqrt(x);", "r = fxSqrt(x);"},
    {"pow", "p = pow(x, 2.0);", "p = fxPow(x, 2.0);"},
    {"atan", "a = atan(y, x);", "a = fxAtan(y, x);"},
    {"log2", "l = log2(x);", "l = fxLog2(x);"},
    {"log", "l = log(x);", "l = fxLog(x);"},
    // Spacing between the name and its parenthesis.
    {"space kept", "r = sqrt (x);", "r = fxSqrt (x);"},
    {"tab kept", "r = sqrt\t(x);", "r = fxSqrt\t(x);"},
    {"spaces and tabs", "r = pow \t \t(x, y);", "r = fxPow \t \t(x, y);"},
    {"line break is not skipped", "r = sqrt\n(x);", "r = sqrt\n(x);"},
    {"carriage return is not skipped", "r = sqrt\r\n(x);", "r = sqrt\r\n(x);"},
    {"space then line break", "r = sqrt \n(x);", "r = sqrt \n(x);"},
    // What may precede a call.
    {"after a dot", "v.pow(x)", "v.pow(x)"},
    {"after an underscore", "my_pow(a, b)", "my_pow(a, b)"},
    {"after a letter", "mypow(a, b)", "mypow(a, b)"},
    {"after a digit", "x2pow(a, b)", "x2pow(a, b)"},
    {"after an operator", "x*pow(a, b)-sqrt(c)", "x*fxPow(a, b)-fxSqrt(c)"},
    {"after a parenthesis", "(pow(a, b))", "(fxPow(a, b))"},
    {"after a line break", "x;\npow(a, b)", "x;\nfxPow(a, b)"},
    {"non-ASCII byte is not a letter", "\xE9pow(a, b)", "\xE9" "fxPow(a, b)"},
    {"case-sensitive", "Pow(a, b) + SQRT(c)", "Pow(a, b) + SQRT(c)"},
    // Names inside other names.
    {"inversesqrt kept", "r = inversesqrt(x);", "r = inversesqrt(x);"},
    {"inversesqrt with space kept", "r = inversesqrt (x);", "r = inversesqrt (x);"},
    {"logo is a variable", "float logo = 1.0; y = logo + logo;",
     "float logo = 1.0; y = logo + logo;"},
    {"log2 is not taken again by log", "a = log2(x) + log(y);", "a = fxLog2(x) + fxLog(y);"},
    {"log2 across a line break, log not a call", "a = log2\n(x);", "a = log2\n(x);"},
    {"name repeated back to back", "powpow(x)", "powpow(x)"},
    {"nested calls", "pow(pow(a, b), sqrt(c))", "fxPow(fxPow(a, b), fxSqrt(c))"},
    {"already safe names untouched", "fxSmoothstep(a, b, fxSqrt(fxPow(x, y)))",
     "fxSmoothstep(a, b, fxSqrt(fxPow(x, y)))"},
    // Where the text starts and ends.
    {"call at text start", "sqrt(x)", "fxSqrt(x)"},
    {"name ending the text", "y = pow", "y = pow"},
    {"only blanks after the name", "y = pow \t ", "y = pow \t "},
    {"name alone", "log", "log"},
    {"empty text", "", ""},
    // Comments are plain text to the rule.
    {"line comment", "// pow(a, b) is guarded\n", "// fxPow(a, b) is guarded\n"},
    {"block comment", "/* smoothstep (0, 1, x) */", "/* fxSmoothstep (0, 1, x) */"},
    {"word in a comment", "// take the log of it\n", "// take the log of it\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SafeMathRewriteCase, testing::ValuesIn(kRewriteCases));

TEST(SafeMathRewrite, IsIdempotentOnTheLibrary) {
    // Rewritten text must never be rewritten again: the safe names must not match a rule.
    const std::string once = fx::SafeMathRewrite(fx::CommonLibraryText());
    EXPECT_NE(once, fx::CommonLibraryText());
    EXPECT_EQ(fx::SafeMathRewrite(once), once);
}

}  // namespace
