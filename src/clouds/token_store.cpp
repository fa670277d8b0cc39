/*
 * Keeps the token document in memory under one mutex and mirrors it to a sealed file. Opening
 * reads, unseals and parses the file in that order, and a failure at any step still gives back an
 * empty, working store. Each change edits the memory first and then saves the whole document, so a
 * failed save returns an error while the change stays visible to later reads.
 */
#include "clouds/token_store.hpp"

#include "base/atomic_write.hpp"
#include "base/file_tree.hpp"
#include "base/files.hpp"

namespace tovik::clouds {

OpenedTokens OpenSealedTokens(std::string path, SealFunc seal, const SealFunc& open) {
  OpenedTokens out{std::make_shared<SealedTokens>(std::move(path), std::move(seal)), {}};
  SealedTokens& s = *out.store;
  auto bytes = ReadFile(s.path_);
  if (!bytes) {
    // A missing file is the normal first run and gives no error. Other read failures don't carry
    // ErrTokensUnreadable, which is kept for content that was read but could not be unsealed or
    // parsed.
    if (!Is(bytes.error(), ErrNotExist)) {
      out.err = Errorf("reading cloud tokens: {}", bytes.error());
    }
    return out;
  }
  auto plain = open(*bytes);
  if (!plain) {
    out.err = Errorf("{}: {}", ErrTokensUnreadable, plain.error().Message());
    return out;
  }
  tokenFile doc;
  if (auto r = json::Unmarshal(*plain, doc); !r) {
    out.err = Errorf("{}: {}", ErrTokensUnreadable, r.error().Message());
    return out;
  }
  // Reached only after the whole document has parsed, so a bad file never leaves half its entries
  // behind. No lock is needed, as nobody else has the store yet.
  s.data_ = std::move(doc);
  return out;
}

Result<void> SealedTokens::save() {
  std::string text = json::Dump(json::Write(data_));
  auto sealed = seal_(text);
  if (!sealed) return Fail(Errorf("sealing cloud tokens: {}", sealed.error()));
  if (auto r = MakeDirs(DirName(path_), 0700); !r) {
    return Fail(Errorf("creating token folder: {}", r.error()));
  }
  if (auto r = WriteFileAtomic(path_, *sealed, {.mode = 0600, .flush = true}); !r) {
    return Fail(Errorf("writing cloud tokens: {}", r.error()));
  }
  return {};
}

Result<void> SealedTokens::Clear(const Provider& provider) {
  std::lock_guard lock(mu_);
  data_.tokens.erase(provider.value);
  data_.extra.erase(provider.value);
  return save();
}

std::optional<Extras> SealedTokens::Extra(const Provider& provider) {
  std::lock_guard lock(mu_);
  auto it = data_.extra.find(provider.value);
  // SetExtra without a table leaves an empty one under the key, so empty and absent must both read
  // as none.
  if (it == data_.extra.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

Result<void> SealedTokens::SetExtra(const Provider& provider, std::optional<Extras> table) {
  std::lock_guard lock(mu_);
  data_.extra[provider.value] = table ? std::move(*table) : Extras{};
  return save();
}

Result<void> SealedTokens::SetToken(const Provider& provider, TokenSet set) {
  std::lock_guard lock(mu_);
  data_.tokens[provider.value] = std::move(set);
  return save();
}

std::pair<TokenSet, bool> SealedTokens::Token(const Provider& provider) {
  std::lock_guard lock(mu_);
  auto it = data_.tokens.find(provider.value);
  if (it == data_.tokens.end()) return {TokenSet{}, false};
  return {it->second, !it->second.AccessToken.empty()};
}

}  // namespace tovik::clouds
