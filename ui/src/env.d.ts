// Compile-time values that vite.config.ts defines.
declare const __VELLORAN_TEST_BASE_URL__: string;
