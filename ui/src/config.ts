// Fixed values of this installation. The core defines the same values; the two
// must agree (the default relay host and the one accepted mail domain).

const RELEASE_BASE_URL = 'https://api.vantiro.com';

// Relay service address used when the page has no other. A test build may point
// it at a local test relay; the release build always uses RELEASE_BASE_URL.
export const DEFAULT_BASE_URL: string =
  typeof __VELLORAN_TEST_BASE_URL__ === 'string' && __VELLORAN_TEST_BASE_URL__ !== ''
    ? __VELLORAN_TEST_BASE_URL__
    : RELEASE_BASE_URL;

// The base address less every trailing "/", with the API version appended.
export const DEFAULT_RELAY_URL = `${DEFAULT_BASE_URL.replace(/\/+$/, '')}/v1`;

// The one mail domain that account e-mail addresses must have.
export const QQ_MAIL_DOMAIN = 'qq.com';

// Release lookup of the update check.
export const LATEST_RELEASE_URL = 'https://api.github.com/repos/vantiro/velloran/releases/latest';
export const RELEASE_TAG_URL = 'https://github.com/vantiro/velloran/releases/tag/v';

// Name of the page's own file in the shell's key-value store.
export const STORE_PATH = 'customer-session.json';
