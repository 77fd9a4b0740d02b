import { describe, expect, it } from 'vitest';
import { formatAmount, formatClock, formatCount, formatDate, formatDateTime, remainingPercent, usageView } from '../src/usage';

describe('usage formatting', () => {
  it.each([
    [1234.5, 'USD', '$1,234.5'],
    [0.005, 'USD', '$0.01'],
    [2.675, undefined, '$2.68'],
    [1000000, null, '$1,000,000'],
    [3, '', '$3'],
    [1234.567, 'CNY', '1,234.57 CNY'],
    [0, 'tokens', '0 tokens'],
  ])('formatAmount(%s, %s) reads %s', (value, unit, expected) => {
    expect(formatAmount(value, unit)).toBe(expected);
  });

  it.each([
    [1500, '1,500'],
    [1234.56789, '1,234.568'],
    [0, '0'],
  ])('formatCount(%s) reads %s', (value, expected) => {
    expect(formatCount(value)).toBe(expected);
  });

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [15, 100, 15],
    [50.5, 100, 51],
    [1, 3, 33],
    [150, 100, 100],
  ])('remainingPercent(%s, %s) is %s', (remaining, quota, expected) => {
    expect(remainingPercent(remaining, quota)).toBe(expected);
  });

  it('writes times in the local zh-CN form and keeps texts that are no date', () => {
    expect(formatClock('2024-05-31T16:05:00Z')).toBe('00:05');
    expect(formatClock('2024-05-31T15:59:00Z')).toBe('23:59');
    expect(formatDateTime('2024-06-01T00:00:00Z')).toBe('2024/6/1 08:00:00');
    expect(formatDateTime('')).toBe('');
    expect(formatDateTime('yesterday')).toBe('yesterday');
    expect(formatDate('2030-06-01T00:00:00Z')).toBe('2030/6/1');
    expect(formatDate('soon')).toBe('soon');
  });
});

describe('usage view of the stored summary', () => {
  const at = '2024-06-01T00:00:00Z';
  it.each([
    ['a new record', { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' }, [false, 0, false, 0, 'is-low']],
    ['remaining without a sync time', { quota: 10, used: 0, remaining: 5, hasQuota: true, unit: 'USD', updatedAt: '' }, [false, 0, false, 0, 'is-low']],
    ['remaining null after a sync', { quota: 10, used: 0, remaining: null, hasQuota: true, unit: 'USD', updatedAt: at }, [false, 0, false, 0, 'is-low']],
    ['negative remaining', { quota: 10, used: 12, remaining: -2, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 0, true, 0, 'is-low']],
    ['no quota', { quota: 7, used: 0, remaining: 7, hasQuota: false, unit: 'USD', updatedAt: at }, [true, 7, false, 0, 'is-low']],
    ['quota 0', { quota: 0, used: 0, remaining: 0, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 0, true, 0, 'is-low']],
    ['15 per cent', { quota: 100, used: 85, remaining: 15, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 15, true, 15, 'is-low']],
    ['16 per cent', { quota: 100, used: 84, remaining: 16, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 16, true, 16, 'is-medium']],
    ['50 per cent', { quota: 100, used: 50, remaining: 50, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 50, true, 50, 'is-medium']],
    ['50.5 of 100', { quota: 100, used: 49.5, remaining: 50.5, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 50.5, true, 51, 'is-healthy']],
    ['above the quota', { quota: 100, used: 0, remaining: 130, hasQuota: true, unit: 'USD', updatedAt: at }, [true, 130, true, 100, 'is-healthy']],
    ['a damaged record', null, [false, 0, false, 0, 'is-low']],
  ] as const)('%s', (_name, usage, [synced, remainingAmount, showQuota, percent, meterClass]) => {
    expect(usageView(usage as never)).toStrictEqual({ synced, remainingAmount, showQuota, percent, meterClass });
  });
});
