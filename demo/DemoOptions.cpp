/*
 * Turns the command-line words into a filled DemoOptions, or throws UsageError at the first word
 * that does not fit. parseArguments walks the words once from left to right through a Reader, and
 * a flag's value passes through a small checker that returns it in the form the options keep or
 * throws. Decisions are appended to steps in the order met, while a repeated flag with a single
 * value overwrites what its earlier use stored. Rules that involve two flags are settled after the
 * loop, so those flags may come in either order.
 */
#include "demo/DemoOptions.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vardenix::demo {

namespace {

// The test of the character after the name keeps flags with a common start apart:
// "--screen-layer=2" does not match "--screen", because "-" follows the name there, not "=". The
// branches in parseArguments therefore do not depend on testing the longer flag first.
bool isFlag(std::string_view argument, std::string_view name)
{
    return argument == name ||
           (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

// A cursor over the arguments. valueOf moves it past a value given as a separate word, so the loop
// in parseArguments does not meet that value as an argument of its own.
class Reader {
public:
    explicit Reader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

    bool done() const { return index_ >= arguments_.size(); }
    // Requires !done(), since the index is not checked here; both callers test it first.
    std::string_view next() { return arguments_[index_++]; }

    // The value of `flag`, given as "--flag=value" or "--flag value".
    std::string valueOf(std::string_view argument, std::string_view flag)
    {
        // isFlag has matched already, so a longer argument is the "--flag=value" form and the
        // extra 1 skips the "=". "--country=US" with a flag of 9 characters gives substr(10),
        // "US"; "--country=" gives an empty string, which is left to the checker of that flag.
        if (argument.size() > flag.size()) return std::string(argument.substr(flag.size() + 1));
        // A next word that begins with two dashes counts as another flag, so "--store --debug" is
        // an error and not a folder called "--debug". Such a value can still be given as
        // "--store=--debug". A single dash does not stop the word from being taken as the value.
        if (done() || arguments_[index_].starts_with("--")) throw UsageError(std::string(flag) + " needs a value");
        return std::string(next());
    }

private:
    // Held by reference: the vector must outlive the Reader, as the parameter of parseArguments
    // does.
    const std::vector<std::string_view>& arguments_;
    std::size_t index_ = 0;
};

// Catches the empty values that valueOf lets through, from "--store=" or from an empty word after
// the flag.
std::string nonEmpty(std::string value, std::string_view flag)
{
    if (value.empty()) throw UsageError(std::string(flag) + " needs a value");
    return value;
}

std::string countryCode(std::string value)
{
    // The characters go through unsigned char because the <cctype> functions are undefined for
    // negative values, which a plain char can hold for non-ASCII text.
    const bool letters = value.size() == 2 &&
                         std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
    if (!letters) throw UsageError("--country takes a two-letter country code such as DE or US, not \"" + value + "\"");
    // Lower case is accepted and normalised here: "us" is kept as "US".
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return value;
}

bool isLanguageCode(const std::string& value)
{
    // Checks the form only, at most 16 letters, hyphens and underscores, so "pt-BR" and "zh_Hans"
    // pass whether or not a language of that name is offered. tapName uses the same test.
    return !value.empty() && value.size() <= 16 && std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return std::isalpha(c) != 0 || c == '-' || c == '_';
    });
}

std::string languageCode(std::string value)
{
    if (!isLanguageCode(value))
        throw UsageError("--language takes a language code such as en or de, not \"" + value + "\"");
    return value;
}

// Splits "ID=on" or "ID=off" into the decision it stands for. In the form "--service=ID=on",
// valueOf has already removed the flag and its first "=".
sdk::UserDecision serviceDecision(const std::string& value)
{
    // The last "=" separates id and state, so an id may itself contain one: "a=b=on" is the id
    // "a=b" switched on. Position 0 would mean an empty id and is refused with the missing "=".
    const auto equals = value.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("--service takes ID=on or ID=off, not \"" + value + "\"");
    }
    const std::string state = value.substr(equals + 1);
    // The match is exact, so "ID=", "ID=ON" and "ID=true" are refused instead of being read as
    // off.
    if (state != "on" && state != "off") {
        throw UsageError("--service takes ID=on or ID=off, not \"" + value + "\"");
    }
    return sdk::UserDecision{value.substr(0, equals), state == "on"};
}

int screenLayer(const std::string& value)
{
    // Comparing the text instead of converting it refuses forms such as "01" or "2x" and leaves
    // just two results.
    if (value != "1" && value != "2") throw UsageError("--screen-layer takes 1 or 2, not \"" + value + "\"");
    return value == "1" ? 1 : 2;
}

// The form of a --tap name; whether it names something on the screen is
// known only once the screen is there.
std::string tapName(std::string value)
{
    if (value == "accept-all" || value == "deny-all" || value == "save") return value;
    if (value.starts_with("switch:")) {
        // The bare prefix has its own message. Without this check an empty id would get through
        // and fail only when the screen is searched for its switch.
        if (value.size() == std::string_view("switch:").size()) {
            throw UsageError("--tap switch: needs a service id, as in switch:Ad4Qw9Zn2");
        }
        return value;
    }
    // Whatever is left must look like a language code. A misspelt action such as "accept" has that
    // form too, so it passes here and is refused later, when the language selector offers no such
    // entry.
    if (!isLanguageCode(value)) {
        throw UsageError("--tap takes accept-all, deny-all, save, switch:<serviceId> or a language code, not \"" +
                         value + "\"");
    }
    return value;
}

int failureStatus(const std::string& value)
{
    const bool digits = value.size() == 3 &&
                        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    // With exactly three digits, comparing as text gives the same order as comparing the numbers:
    // "399" < "400" and "600" > "599". The digit test comes first because the comparison alone
    // would let "4x0" through. It also means std::stoi below cannot fail.
    if (!digits || value < "400" || value > "599") {
        throw UsageError("--failing-saves takes an HTTP failure status from 400 to 599, not \"" + value + "\"");
    }
    return std::stoi(value);
}

std::string backendAddress(std::string value)
{
    if (!value.starts_with("https://") && !value.starts_with("http://")) {
        throw UsageError("--backend takes an http(s) address such as https://backend.example, not \"" + value + "\"");
    }
    while (value.ends_with('/')) value.pop_back();
    if (value == "https:" || value == "http:") throw UsageError("--backend needs a host");
    return value;
}

}  // namespace

DemoOptions parseArguments(const std::vector<std::string_view>& arguments)
{
    DemoOptions options;
    // Remembers that --settings-id was used, which the value cannot tell: someone may name the
    // default id explicitly, and --tcf must not replace it then.
    bool settingsIdGiven = false;
    Reader reader(arguments);
    while (!reader.done()) {
        const std::string_view argument = reader.next();
        if (argument == "--help" || argument == "-h") {
            // Reading goes on after --help, so a bad argument behind it still throws.
            options.help = true;
        } else if (argument == "--accept-all") {
            options.steps.push_back(DemoStep{DemoStep::Kind::AcceptAll, {}, {}});
        } else if (argument == "--deny-all") {
            options.steps.push_back(DemoStep{DemoStep::Kind::DenyAll, {}, {}});
        } else if (isFlag(argument, "--service")) {
            sdk::UserDecision decision = serviceDecision(reader.valueOf(argument, "--service"));
            // Consecutive --service flags make one decision, as a consent
            // screen saves all its switches at once.
            if (options.steps.empty() || options.steps.back().kind != DemoStep::Kind::UpdateServices) {
                // Only the last step is looked at, so flags that add no step do not split a group.
                // "--service A=on --debug --service B=off" gives one step with two decisions,
                // while "--service A=on --reset --service B=off" gives three steps.
                options.steps.push_back(DemoStep{DemoStep::Kind::UpdateServices, {}, {}});
            }
            options.steps.back().decisions.push_back(std::move(decision));
        } else if (argument == "--reset") {
            options.steps.push_back(DemoStep{DemoStep::Kind::Reset, {}, {}});
        } else if (isFlag(argument, "--restore")) {
            options.steps.push_back(
                DemoStep{DemoStep::Kind::Restore, {}, nonEmpty(reader.valueOf(argument, "--restore"), "--restore")});
        } else if (isFlag(argument, "--country")) {
            options.country = countryCode(reader.valueOf(argument, "--country"));
        } else if (isFlag(argument, "--language")) {
            options.language = languageCode(reader.valueOf(argument, "--language"));
        } else if (isFlag(argument, "--settings-id")) {
            options.settingsId = nonEmpty(reader.valueOf(argument, "--settings-id"), "--settings-id");
            settingsIdGiven = true;
        } else if (argument == "--tcf") {
            options.tcf = true;
        } else if (isFlag(argument, "--store")) {
            options.store = std::filesystem::path(nonEmpty(reader.valueOf(argument, "--store"), "--store"));
        } else if (isFlag(argument, "--backend")) {
            options.backend = backendAddress(reader.valueOf(argument, "--backend"));
        } else if (isFlag(argument, "--backend-history")) {
            options.backendHistory =
                std::filesystem::path(nonEmpty(reader.valueOf(argument, "--backend-history"), "--backend-history"));
        } else if (isFlag(argument, "--unconfirmed-saves")) {
            const std::string how = reader.valueOf(argument, "--unconfirmed-saves");
            // Checked here because the option keeps the word as text.
            if (how != "500" && how != "drop" && how != "late") {
                throw UsageError("--unconfirmed-saves takes 500, drop or late, not \"" + how + "\"");
            }
            options.unconfirmedSaves = how;
        } else if (isFlag(argument, "--failing-saves")) {
            options.failingSaves = failureStatus(reader.valueOf(argument, "--failing-saves"));
        } else if (isFlag(argument, "--unreadable-history")) {
            // Repeated uses add up, one controller id each, as they do for --tap.
            options.unreadableHistories.push_back(
                nonEmpty(reader.valueOf(argument, "--unreadable-history"), "--unreadable-history"));
        } else if (argument == "--debug") {
            options.debug = true;
        } else if (isFlag(argument, "--screen-layer")) {
            options.screenLayer = screenLayer(reader.valueOf(argument, "--screen-layer"));
        } else if (isFlag(argument, "--screen")) {
            options.screen = std::filesystem::path(nonEmpty(reader.valueOf(argument, "--screen"), "--screen"));
        } else if (isFlag(argument, "--tap")) {
            options.taps.push_back(tapName(reader.valueOf(argument, "--tap")));
        } else if (argument == "--window") {
            options.window = true;
        } else {
            // Stray words without dashes end here too, for example a second value after a flag
            // that takes one.
            throw UsageError("unknown argument \"" + std::string(argument) + "\" (see --help)");
        }
    }
    // Done after the loop so that "--tcf --settings-id X" and "--settings-id X --tcf" both keep X.
    if (options.tcf && !settingsIdGiven) options.settingsId = TCF_SETTINGS_ID;
    if (options.failingSaves && options.unconfirmedSaves) {
        throw UsageError("--failing-saves and --unconfirmed-saves each say how saves are answered; give one");
    }
    return options;
}

// The raw string continues right after the program name and is printed exactly as laid out here,
// line breaks included. The default country, the sample settings ids and the accepted values are
// written out in it, so a change to the constants in DemoOptions.h or to the checkers above has to
// be repeated in this text.
std::string usageText(std::string_view program)
{
    std::string text;
    text += "Usage: ";
    text += program;
    text += R"( [options] [decisions]

A small host application of the Vardenix SDK. It starts a sample backend on
127.0.0.1 (unless --backend is given), creates the SDK, runs initialize, shows
what a host sees, applies the decisions in the order given, and shows what is
stored on the device.

Decisions (applied after initialize, in command-line order):
  --accept-all            accept all services (explicit)
  --deny-all              deny all services (explicit)
  --service ID=on|off     a decision on one service, by its template id;
                          consecutive --service flags make one decision
  --reset                 reset the user session (new controller id)
  --restore ID            restore the session of controller id ID; "previous"
                          names the id in effect before the latest --reset or
                          --restore of this run

A --reset or --restore that fails is reported with what it left, the run goes
on with the next steps, and the demo ends with status 1.

In the TCF variant, --accept-all and --deny-all also take the matching TCF
decision from the first layer, as the TCF consent screen does.

The consent screen (after initialize, before the decisions above):
  --screen FILE.png       render the predefined consent screen at 375 x 812
                          points to FILE.png (offscreen unless --window)
  --screen-layer 1|2      the layer to show (default 1). 2 is the TCF second
                          layer; in the default variant it is the services
                          tab when the screen offers one, else the first layer
  --tap NAME              act on the screen through its own widgets, in the
                          order given and before the PNG is written: accept-all,
                          deny-all, save, switch:SERVICE_ID (that service's
                          switch) or a language code (de); reports what
                          reached the SDK. A NAME that matches nothing on the
                          screen ends the demo with status 1
  --window                show the screen in a window (needs a display);
                          the demo goes on once it is closed or dismissed

Options:
  --tcf                   use the sample backend's TCF settings (Tc9pW4kHs);
                          the report then shows the TC string, the IABTCF_
                          keys and what the CMP API answers to "ping" and
                          "getTCData" after each step
  --country CC            country the sample backend places the user in
                          (default DE)
  --language LL           default language of the SDK (e.g. en, de)
  --settings-id ID        settings id (default Qm7vR2xLd; the sample backend
                          also has Wq3nT8vLe, which accepts implicitly outside
                          the EU, and Tc9pW4kHs, the TCF variant)
  --store DIR             folder of the device's key-value store (default: a
                          fresh temporary folder, removed at exit); a second
                          run on the same folder is a later run
  --backend URL           use the backend at URL instead of the sample one:
                          settings and consents history at URL, template
                          generation at URL/aggregator, GraphQL at URL/graphql
  --backend-history FILE  the sample backend keeps the consents saved to it
                          in FILE (rows dated by their arrival, as a real
                          backend dates them), so that a later run on the
                          same FILE and --store finds them
  --unconfirmed-saves HOW the sample backend stores every save and then does
                          not confirm it: HOW is 500 (it answers 500), drop
                          (the connection ends before any answer) or late (it
                          answers after the SDK's 15 s limit)
  --failing-saves CODE    the sample backend answers every save with the
                          HTTP status CODE (400 to 599) and stores nothing
  --unreadable-history ID the sample backend answers the first request for
                          the consents history of controller id ID with a
                          body that cannot be read; later ones as before
  --debug                 turn the SDK's debug mode on
  --help                  show this text

Exit status: 0 on success; 1 when the SDK reports a failure or the demo
cannot run; 2 for a bad command line.
)";
    return text;
}

}  // namespace vardenix::demo
