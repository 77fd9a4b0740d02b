// Fixed values of this installation. Those the core shares live once, in
// config/constants.json, which the core's build reads too.
import shared from '../../config/constants.json';

const RELEASE_BASE_URL: string = shared.DEFAULT_BASE_URL;

// Relay service address used when the page has no other. A test build may point
// it at a local test relay; the release build always uses RELEASE_BASE_URL.
export const DEFAULT_BASE_URL: string =
  typeof __VELLORAN_TEST_BASE_URL__ === 'string' && __VELLORAN_TEST_BASE_URL__ !== ''
    ? __VELLORAN_TEST_BASE_URL__
    : RELEASE_BASE_URL;

// The base address less every trailing "/", with the API version appended.
export const DEFAULT_RELAY_URL = `${DEFAULT_BASE_URL.replace(/\/+$/, '')}/v1`;

// The one mail domain that account e-mail addresses must have.
export const QQ_MAIL_DOMAIN: string = shared.QQ_MAIL_DOMAIN;

// Release lookup of the update check.
export const LATEST_RELEASE_URL: string = shared.LATEST_RELEASE_URL;
export const RELEASE_TAG_URL: string = shared.RELEASE_TAG_URL;

// Name of the page's own file in the shell's key-value store.
export const STORE_PATH = 'customer-session.json';
