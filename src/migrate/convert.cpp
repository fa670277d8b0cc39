/*
 * Turns the bytes of an earlier settings store into settings, cloud tokens and cloud extras.
 * Convert decodes the store first, and only a failure there ends the conversion. The later steps
 * fill one shared ConvertResult that starts from the default settings, and a value they can't read
 * becomes an entry of Skipped while the rest goes on. Protected token texts pass through one
 * SecretDecoder, made once per conversion.
 */
#include "migrate/convert.hpp"

#include <array>
#include <tuple>

#include "base/base64.hpp"
#include "migrate/conf_store.hpp"

namespace tovik::migrate {

namespace {

// Marks a token text that must be opened; what follows it is Base64. decodeTokens looks for it to
// choose the way, and SecretDecoder strips it.
constexpr std::string_view kProtectedPrefix = "enc:v1:";

// Reads `value` into the member of `settings` whose JSON key is exactly `key`; false when no
// member has that key.
bool ReadSetting(const std::string& key, const json::Value& value, settings::Values& settings,
                 Result<void>& read) {
  bool found = false;
  // The members differ in type, so no loop can walk them. std::apply unpacks the list, the fold
  // calls `one` for each field, and `found` makes the calls after a match do nothing.
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (found || f.key != key) return;
          found = true;
          read = json::Read(value, settings.*(f.member));
        };
        (one(field), ...);
      },
      json::Fields<settings::Values>::kList);
  return found;
}

void decodeSettings(const json::Value& store, ConvertResult& result) {
  for (auto it = store.begin(); it != store.end(); ++it) {
    // Reads into a copy, so a value that fails half-way leaves no trace: {"theme": 42} keeps the
    // default theme.
    settings::Values copy = result.Settings;
    Result<void> read;
    // A key that is no setting is passed over without an entry in Skipped.
    if (!ReadSetting(it.key(), it.value(), copy, read)) continue;
    if (read && it.key() == "storagePath" && !copy.StoragePath.empty() &&
        !copy.StoragePath.starts_with('/')) {
      // A folder from another system ("C:\...") would become one relative to the working folder.
      read = Fail(Error("not an absolute path"));
    }
    if (!read) {
      result.Skipped.push_back(Errorf("setting {}: {}", Quote(it.key()), read.error()));
      continue;
    }
    result.Settings = std::move(copy);
  }
}

// Opens one protected text, or says why it can't be opened.
class SecretDecoder {
 public:
  // A missing key does not fail here. crypt_ keeps the reason, from here or from newOSCrypt, and
  // each protected token reports it when it is opened.
  SecretDecoder(const std::optional<std::string>& local_state, const UnprotectFunc& unprotect)
      : crypt_(Fail(Errorf("{}: Local State or DPAPI unavailable", ErrNoSafeStorage))) {
    if (local_state && unprotect) crypt_ = newOSCrypt(*local_state, unprotect);
  }

  Result<std::string> operator()(std::string_view text) const {
    if (text.size() > 6 && text.starts_with(kProtectedPrefix)) {
      text.remove_prefix(kProtectedPrefix.size());
    }
    // Decoded before crypt_ is looked at, so broken Base64 is reported as such even when there is
    // no key.
    auto bytes = Base64Decode(text);
    if (!bytes) return Fail(Errorf("{}: {}", ErrSecretUnreadable, bytes.error()));
    if (!crypt_) return Fail(Errorf("{}: {}", ErrSecretUnreadable, crypt_.error()));
    return crypt_->decrypt(*bytes);
  }

 private:
  Result<osCrypt> crypt_;
};

void decodeTokens(const json::Value& entries, const SecretDecoder& decode, ConvertResult& result) {
  std::map<std::string, std::string> texts;
  // No return after a failure: the entries read before the failing one stay in `texts` and are
  // imported below.
  if (auto read = json::Read(entries, texts); !read) {
    result.Skipped.push_back(Errorf("cloud tokens: {}", read.error()));
  }
  // Goes through the known providers and not the store's entries, so other names are dropped
  // silently and Skipped follows the order of kMembers.
  for (std::string_view name : clouds::ProviderTag::kMembers) {
    const std::string provider(name);
    auto text = texts.find(provider);
    // No text means no login to import, which is not worth an entry in Skipped.
    if (text == texts.end() || text->second.empty()) continue;
    std::string bytes = text->second;
    // Text without the prefix is taken as the token set's JSON itself.
    if (bytes.starts_with(kProtectedPrefix)) {
      auto opened = decode(bytes);
      if (!opened) {
        result.Skipped.push_back(Errorf("{} token: {}", provider, opened.error()));
        continue;
      }
      bytes = std::move(*opened);
    }
    clouds::TokenSet set;
    // A set such as {"refresh_token": "r"} parses, but without an access token it is refused.
    if (!json::Unmarshal(bytes, set) || set.AccessToken.empty()) {
      result.Skipped.push_back(
          Errorf("{} token: {}: not a token set", provider, ErrSecretUnreadable));
      continue;
    }
    result.Tokens[provider] = std::move(set);
  }
}

void decodeExtras(const json::Value& entries, ConvertResult& result) {
  std::map<std::string, clouds::Extras> extras;
  if (auto read = json::Read(entries, extras); !read) {
    result.Skipped.push_back(Errorf("cloud settings: {}", read.error()));
  }
  for (std::string_view name : clouds::ProviderTag::kMembers) {
    auto extra = extras.find(std::string(name));
    // An empty {} is left out, so a provider in Extras has at least one value.
    if (extra != extras.end() && !extra->second.empty()) result.Extras.insert(*extra);
  }
}

void decodeClouds(const json::Value& store, const SecretDecoder& decode, ConvertResult& result) {
  if (auto tokens = store.find("cloudTokens"); tokens != store.end()) {
    decodeTokens(*tokens, decode, result);
  }
  if (auto extras = store.find("cloudExtraConfig"); extras != store.end()) {
    decodeExtras(*extras, result);
  }
}

}  // namespace

std::vector<std::string> BuiltInStoreKeys() {
  // Always two entries, in the order they are tried; an empty one is skipped by decodeStore.
  return {TOVIK_ELECTRON_STORE_KEY_HEX, TOVIK_ELECTRON_STORE_KEY_TEXT};
}

Result<ConvertResult> Convert(std::string_view config,
                              const std::optional<std::string>& local_state,
                              const ConvertOptions& options) {
  auto store = decodeStore(config, options.Keys);
  if (!store) return Fail(store.error());
  ConvertResult result{.Settings = options.Defaults};
  decodeSettings(*store, result);
  decodeClouds(*store, SecretDecoder(local_state, options.Unprotect), result);
  return result;
}

}  // namespace tovik::migrate
