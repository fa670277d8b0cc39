// The cloud token store: each provider's OAuth tokens and a few text values of its own, kept in
// memory and written whole, sealed, to one file after every change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/numbers.hpp"
#include "base/result.hpp"
#include "clouds/types.hpp"

namespace tovik::clouds {

inline const Error ErrTokensUnreadable = Sentinel("clouds: cloud tokens can't be read");

struct TokenSet {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresAt = 0;  // Unix milliseconds

  // Held at the clock's ends: the value comes from a file or a peer.
  std::chrono::system_clock::time_point expiry() const {
    return std::chrono::system_clock::time_point(
        SaturatingDurationCast<std::chrono::system_clock::duration>(
            std::chrono::milliseconds(ExpiresAt)));
  }
  friend bool operator==(const TokenSet&, const TokenSet&) = default;
};

// A provider's own text values, such as Drive's folder-id cache.
using Extras = std::map<std::string, std::string>;

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // Forgets the provider's tokens and extras.
  virtual Result<void> Clear(const Provider& provider) = 0;
  // A copy of the provider's extras; none when it has none.
  virtual std::optional<Extras> Extra(const Provider& provider) = 0;
  virtual Result<void> SetExtra(const Provider& provider, std::optional<Extras> table) = 0;
  virtual Result<void> SetToken(const Provider& provider, TokenSet set) = 0;
  // A copy of the provider's tokens; the flag is true only when an access token is stored.
  virtual std::pair<TokenSet, bool> Token(const Provider& provider) = 0;
};

// Bytes to bytes: the sealing or the opening of the file's content.
using SealFunc = std::function<Result<std::string>(std::string_view)>;

// The document stored in the file.
struct tokenFile {
  std::map<std::string, TokenSet> tokens;
  std::map<std::string, Extras> extra;
};

class SealedTokens;

// The store is always usable; `err` tells why a file that exists could not be used.
struct OpenedTokens {
  std::shared_ptr<SealedTokens> store;
  std::optional<Error> err;
};

// Makes the store for the file at `path` and fills it from the file (a missing file is an empty
// store). `open` is used only here.
OpenedTokens OpenSealedTokens(std::string path, SealFunc seal, const SealFunc& open);

class SealedTokens final : public TokenStore {
 public:
  SealedTokens(std::string path, SealFunc seal) : path_(std::move(path)), seal_(std::move(seal)) {}

  Result<void> Clear(const Provider& provider) override;
  std::optional<Extras> Extra(const Provider& provider) override;
  Result<void> SetExtra(const Provider& provider, std::optional<Extras> table) override;
  Result<void> SetToken(const Provider& provider, TokenSet set) override;
  std::pair<TokenSet, bool> Token(const Provider& provider) override;

 private:
  friend OpenedTokens OpenSealedTokens(std::string path, SealFunc seal, const SealFunc& open);
  // Rewrites the whole file; the caller holds mu_.
  Result<void> save();

  std::string path_;
  SealFunc seal_;
  std::mutex mu_;
  tokenFile data_;
};

}  // namespace tovik::clouds

// Keys in ascending order, as the file is written.
template <>
struct tovik::json::Fields<tovik::clouds::TokenSet> {
  using T = tovik::clouds::TokenSet;
  static constexpr auto kList = std::make_tuple(
      json::F("access_token", &T::AccessToken), json::F("expires_at", &T::ExpiresAt),
      json::F("refresh_token", &T::RefreshToken, json::Omit::Empty));
};

template <>
struct tovik::json::Fields<tovik::clouds::tokenFile> {
  using T = tovik::clouds::tokenFile;
  static constexpr auto kList =
      std::make_tuple(json::F("extra", &T::extra), json::F("tokens", &T::tokens));
};
