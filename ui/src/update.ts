// The update check: one request for the latest published release, its tag checked
// and compared with this build's version.
import { version } from '../package.json';
import { LATEST_RELEASE_URL, RELEASE_TAG_URL } from './config';

// The application version this page was built with.
export const APP_VERSION: string = version;

export type UpdateCheckState =
  | { state: 'checking' }
  | { state: 'error' }
  | { state: 'available' | 'current'; latestVersion: string };

// An optional lower-case "v", then three runs of ASCII digits; nothing else.
const RELEASE_TAG = /^v?\d+\.\d+\.\d+$/;

// The release's version without its one leading "v", or null for a tag that is not
// a plain release version.
export function parseReleaseTag(tag: unknown): string | null {
  if (typeof tag !== 'string' || !RELEASE_TAG.test(tag)) return null;
  return tag.startsWith('v') ? tag.slice(1) : tag;
}

// Compares two runs of digits as whole numbers of any length.
function compareWhole(a: string, b: string): number {
  const x = a.replace(/^0+(?=\d)/, '');
  const y = b.replace(/^0+(?=\d)/, '');
  if (x.length !== y.length) return x.length < y.length ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Negative, zero or positive as `a` is older than, the same as or newer than `b`;
// both are "major.minor.patch".
export function compareVersions(a: string, b: string): number {
  const left = a.split('.');
  const right = b.split('.');
  for (let i = 0; i < 3; i++) {
    const order = compareWhole(left[i] ?? '0', right[i] ?? '0');
    if (order !== 0) return order;
  }
  return 0;
}

// The result for a release answer's body.
export function resultForBody(body: unknown): UpdateCheckState {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return { state: 'error' };
  const latestVersion = parseReleaseTag((body as { tag_name?: unknown }).tag_name);
  if (latestVersion === null) return { state: 'error' };
  return { state: compareVersions(latestVersion, APP_VERSION) > 0 ? 'available' : 'current', latestVersion };
}

// Asks for the latest release; every failure, whatever its kind, is "error".
export async function checkForUpdate(signal?: AbortSignal): Promise<UpdateCheckState> {
  try {
    const response = await fetch(LATEST_RELEASE_URL, {
      method: 'GET',
      headers: { Accept: 'application/vnd.github+json' },
      credentials: 'omit',
      signal,
    });
    if (response.status < 200 || response.status > 299) return { state: 'error' };
    return resultForBody(await response.json());
  } catch {
    return { state: 'error' };
  }
}

// The release page of a version.
export function releasePageUrl(latestVersion: string): string {
  return RELEASE_TAG_URL + encodeURIComponent(latestVersion);
}
