// The account's remaining amount, its meter against the quota and the time of the
// last sync, with a button that fetches the usage again.
import { useFittedText } from '../fitText';
import { RefreshIcon } from '../icons';
import type { StampedUsage } from '../types';
import { formatAmount, formatClock, usageView } from '../usage';

// The amount's size steps down from the stylesheet's 46 px to fit its card, and
// no further than this.
export const AMOUNT_SMALLEST_PX = 16;

export interface UsageSummaryProps {
  usage: Partial<StampedUsage> | null | undefined;
  usageLoading: boolean;
  onRefresh: () => void;
}

export function UsageSummary({ usage, usageLoading, onRefresh }: UsageSummaryProps) {
  const u = usage ?? {};
  const view = usageView(u);
  const unit = u.unit;
  const updatedAt = typeof u.updatedAt === 'string' ? u.updatedAt : '';
  const amount = view.synced ? formatAmount(view.remainingAmount, unit) : '—';
  const amountRef = useFittedText<HTMLHeadingElement>(amount, AMOUNT_SMALLEST_PX);
  let left: string;
  if (!view.synced) left = '正在同步额度';
  else if (view.showQuota) {
    left = `剩余 ${view.percent}% · 已用 ${formatAmount(u.used ?? 0, unit)} / ${formatAmount(u.quota ?? 0, unit)}`;
  } else left = '当前可用余额';

  return (
    <section class="usage-summary" data-tour-id="usage-summary">
      <div class="section-heading">
        <div>
          <span class="section-label">{u.planName ? u.planName : '剩余额度'}</span>
          <h1 ref={amountRef}>{amount}</h1>
        </div>
        <button type="button" class="icon-button" aria-label="刷新用量" disabled={usageLoading} onClick={onRefresh}>
          <RefreshIcon size={18} class={usageLoading ? 'spin' : undefined} aria-hidden="true" />
        </button>
      </div>
      {view.showQuota && (
        <div
          class={`usage-meter ${view.meterClass}`}
          role="progressbar"
          aria-label="剩余额度"
          aria-valuenow={view.percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <i style={{ width: `${view.percent}%` }} />
        </div>
      )}
      <div class="usage-meta">
        <span>{left}</span>
        <span>{updatedAt !== '' ? `已同步 ${formatClock(updatedAt)}` : '尚未同步'}</span>
      </div>
    </section>
  );
}
