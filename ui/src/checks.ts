// Input rules of the page: text trimming, the e-mail rule, the new-password rule,
// the six-digit code and the length rules of card codes and device ids.
import { QQ_MAIL_DOMAIN } from './config';

// Unicode White_Space, the same set the core uses (JavaScript's own trim differs
// at U+0085 and U+FEFF).
const WS = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const TRIM = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g');
const EMAIL = new RegExp(`^[^${WS}@]+@${QQ_MAIL_DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);

export function trimWhite(text: string): string {
  return text.replace(TRIM, '');
}

// The address as the form sends it: trimmed and lower-cased.
export function normalizeEmail(input: string): string {
  return trimWhite(input).toLowerCase();
}

// True for one or more characters that are neither white space nor "@", then "@"
// and the mail domain, and nothing after it. Takes a normalised address.
export function isQqEmail(email: string): boolean {
  return EMAIL.test(email);
}

// At least 8 code points and at most 72 bytes in UTF-8; not trimmed.
export function isValidNewPassword(password: string): boolean {
  return [...password].length >= 8 && new TextEncoder().encode(password).length <= 72;
}

export function isSixDigitCode(code: string): boolean {
  return /^[0-9]{6}$/.test(code);
}

// Lengths are counted in UTF-16 code units, after trimming.
export function isValidCardCode(trimmed: string): boolean {
  return trimmed.length >= 1 && trimmed.length <= 64;
}

export function isValidDeviceId(value: string): boolean {
  const length = trimWhite(value).length;
  return length >= 16 && length <= 256;
}

// A random version-4 UUID in its 36-character lower-case form.
export function newUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
