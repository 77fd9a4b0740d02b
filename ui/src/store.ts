// The page's own store file: the device id, the account record and the tour state,
// kept through the shell's key-value store. Every read and write opens the store
// first; the shell hands back the same open store for the same path.
import { callPlugin } from './api';
import { isValidDeviceId, newUuid } from './checks';
import { DEFAULT_BASE_URL, DEFAULT_RELAY_URL, STORE_PATH } from './config';
import type { StampedUsage } from './types';


export interface UsageRow {
  id: string;
  model: string;
  time: string;
  inputTokens: number;
  outputTokens: number;
  status: string;
}

// One local account. It holds no token or key: those stay in the core.
export interface AccountRecord {
  id: string;
  activationId: string;
  name: string;
  plan: string;
  status: string;
  relayUrl: string;
  expiresAt?: string | null;
  usage: StampedUsage;
  details: UsageRow[];
  trace: { ip: string; location: string; tls: string };
}

async function openStore(): Promise<void> {
  await callPlugin('store', 'load', { path: STORE_PATH, autoSave: true });
}

// The stored value of a key, or undefined when the key is absent.
export async function readKey(key: string): Promise<unknown> {
  await openStore();
  const answer = await callPlugin('store', 'get', { path: STORE_PATH, key });
  if (answer === null || typeof answer !== 'object') return undefined;
  const { exists, value } = answer as { exists?: unknown; value?: unknown };
  return exists === true ? value : undefined;
}

export async function writeKey(key: string, value: unknown): Promise<void> {
  await openStore();
  await callPlugin('store', 'set', { path: STORE_PATH, key, value });
}

// The installation's device id; made and stored on first need. A stored value whose
// trimmed length is out of range is replaced; a valid one is used exactly as stored.
export async function getDeviceId(): Promise<string> {
  const stored = await readKey('device-id');
  if (typeof stored === 'string' && isValidDeviceId(stored)) return stored;
  const made = newUuid();
  await writeKey('device-id', made);
  return made;
}

// Anything but an array reads as no accounts.
export async function loadAccounts(): Promise<AccountRecord[]> {
  const stored = await readKey('accounts');
  return Array.isArray(stored) ? (stored as AccountRecord[]) : [];
}

// A record without an expiry is written without the key: the file holds no null
// expiry, and a null in memory (a cleared expiry) reads back the same way.
export function saveAccounts(accounts: AccountRecord[]): Promise<void> {
  return writeKey(
    'accounts',
    accounts.map(({ expiresAt, ...rest }) => (typeof expiresAt === 'string' ? { ...rest, expiresAt } : rest)),
  );
}

export function newAccount(id: string, activationId: string, expiresAt: string | null | undefined): AccountRecord {
  const record: AccountRecord = {
    id,
    activationId,
    name: '客户账号',
    plan: '已激活',
    status: '可用',
    relayUrl: DEFAULT_RELAY_URL,
    expiresAt,
    usage: { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' },
    details: [],
    trace: { ip: '--', location: '--', tls: DEFAULT_BASE_URL.startsWith('https:') ? 'TLS' : 'HTTP' },
  };
  if (expiresAt === undefined) delete record.expiresAt;
  return record;
}
