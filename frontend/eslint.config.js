// The pages' linter: the recommended JavaScript and TypeScript rules, and React's rules of hooks
// with their dependency lists for the pages' own code.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // A name starting with "_" is left unused on purpose; so is what a rest pattern leaves out.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  {
    // The tests' harness functions are no React hooks, whatever their names.
    ignores: ["tests/**", "build-setup/**", "*.config.ts"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
);
