// What the workspace shows of the stored usage summary, and the zh-CN number, date
// and time forms of its panels.
import type { StampedUsage } from './types';

const AMOUNT = new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 });
const COUNT = new Intl.NumberFormat('zh-CN');
const CLOCK = new Intl.DateTimeFormat('zh-CN', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

// "$1,234.5" for dollars (or no unit), "1,234.5 CNY" for any other unit.
export function formatAmount(value: number, unit?: string | null): string {
  const number = AMOUNT.format(value);
  return !unit || unit === 'USD' ? `$${number}` : `${number} ${unit}`;
}

export function formatCount(value: number): string {
  return COUNT.format(value);
}

// Remaining share of the quota in whole per cent, at most 100.
export function remainingPercent(remaining: number, quota: number): number {
  if (quota === 0) return 0;
  return Math.min(100, Math.round((remaining / quota) * 100));
}

export type MeterClass = 'is-low' | 'is-medium' | 'is-healthy';

export interface UsageView {
  synced: boolean;
  remainingAmount: number;
  showQuota: boolean;
  percent: number;
  meterClass: MeterClass;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// Reads the stored summary defensively: a hand-edited store may miss any field.
export function usageView(usage: Partial<StampedUsage> | null | undefined): UsageView {
  const u = usage ?? {};
  const synced = typeof u.updatedAt === 'string' && u.updatedAt !== '' && finite(u.remaining);
  const remainingAmount = synced ? Math.max(0, u.remaining as number) : 0;
  const showQuota = synced && u.hasQuota === true;
  const quota = finite(u.quota) ? u.quota : 0;
  const percent = showQuota && quota > 0 ? remainingPercent(remainingAmount, quota) : 0;
  const meterClass: MeterClass = percent <= 15 ? 'is-low' : percent <= 50 ? 'is-medium' : 'is-healthy';
  return { synced, remainingAmount, showQuota, percent, meterClass };
}

// A text that is not a date is shown as it came.
function withDate(text: string, format: (date: Date) => string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : format(date);
}

// Local date and time with the platform's default fields, e.g. "2024/6/1 08:00:00".
export function formatDateTime(text: string): string {
  return text === '' ? '' : withDate(text, (date) => date.toLocaleString('zh-CN'));
}

export function formatDate(text: string): string {
  return withDate(text, (date) => date.toLocaleDateString('zh-CN'));
}

// Hours and minutes, two digits each, hours 00 to 23.
export function formatClock(text: string): string {
  return withDate(text, (date) => CLOCK.format(date));
}
