import { describe, expect, it } from 'vitest';
import { getDeviceId, loadAccounts, newAccount } from '../src/store';
import { bridge } from './support/bridge';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('getDeviceId', () => {
  const cases: [name: string, stored: unknown, kept: boolean][] = [
    ['absent', undefined, false],
    ['15 characters after trimming', '  ' + 'a'.repeat(15) + ' ', false],
    ['16 characters with surrounding blanks', ' ' + 'a'.repeat(16) + '\t', true],
    ['256 characters', 'b'.repeat(256), true],
    ['257 characters', 'b'.repeat(257), false],
    ['a number', 1234567890123456789, false],
  ];
  it.each(cases)('%s', async (_name, stored, kept) => {
    if (stored !== undefined) bridge.store['device-id'] = stored;
    const id = await getDeviceId();
    if (kept) {
      expect(id).toBe(stored);
      expect(bridge.sets()).toEqual([]);
    } else {
      expect(id).toMatch(UUID);
      expect(bridge.sets('device-id')).toEqual([id]);
    }
    // The store is opened, with automatic saving, before the read.
    expect(bridge.storeOps[0]).toEqual({ op: 'load', args: { path: 'customer-session.json', autoSave: true } });
  });

  it('passes a failing store on to the caller', async () => {
    bridge.failSet = true;
    await expect(getDeviceId()).rejects.toBe('store cannot be written');
  });
});

describe('loadAccounts', () => {
  const values: [string, unknown][] = [
    ['an object', { id: 'a' }],
    ['a text', 'accounts'],
    ['null', null],
  ];
  it.each(values)('%s reads as no accounts', async (_name, value) => {
    bridge.store.accounts = value;
    expect(await loadAccounts()).toEqual([]);
  });
});

describe('newAccount', () => {
  it('writes its fields in order, without a remaining amount', () => {
    expect(JSON.stringify(newAccount('id-1', '', null))).toBe(
      '{"id":"id-1","activationId":"","name":"客户账号","plan":"已激活","status":"可用",' +
        '"relayUrl":"https://api.vantiro.com/v1","expiresAt":null,' +
        '"usage":{"quota":0,"used":0,"hasQuota":false,"unit":"USD","updatedAt":""},' +
        '"details":[],"trace":{"ip":"--","location":"--","tls":"TLS"}}',
    );
  });
});
