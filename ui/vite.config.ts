/// <reference types="vitest/config" />
// Builds the page into one HTML file, one stylesheet and one script for the shell to embed.
import { defineConfig } from 'vite';

// A test build may point the default relay address at a local test relay; a release
// build leaves this empty and the page uses its built-in address.
const testBaseUrl = process.env.VELLORAN_TEST_BASE_URL ?? '';

export default defineConfig({
  base: '/',
  define: {
    __VELLORAN_TEST_BASE_URL__: JSON.stringify(testBaseUrl),
  },
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      // The shell embeds exactly index.html, assets/index-*.css and assets/index-*.js.
      output: { assetFileNames: 'assets/index-[hash][extname]' },
    },
  },
  // The tests read files of the repository around the page (the version in the
  // top CMakeLists.txt, the shared constants).
  server: {
    fs: { allow: ['..'] },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/support/setup.ts'],
    restoreMocks: true,
  },
});
