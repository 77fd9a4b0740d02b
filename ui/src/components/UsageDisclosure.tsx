// The per-call usage rows, behind a toggle that fetches them when it opens. Every load
// pass of the workspace closes it.
import { useEffect, useState } from 'preact/hooks';
import { getUsageDetails } from '../api';
import { messageOf } from '../errors';
import { ChevronDownIcon, KeyIcon } from '../icons';
import type { AccountRecord, UsageRow } from '../store';
import type { UsageDetailItem } from '../types';
import { formatCount, formatDateTime } from '../usage';

export interface UsageDisclosureProps {
  accountId: string;
  details: UsageRow[];
  // Counts the workspace's load passes.
  reloadVersion: number;
  onUpdate: (id: string, changes: Partial<AccountRecord>) => void;
  // Sets the workspace's error line; '' clears it.
  onPageError: (message: string) => void;
}

// A detail row as the account record stores it; a call without a time gets the
// time of the fetch.
function usageRow(item: UsageDetailItem): UsageRow {
  return {
    id: item.id,
    model: item.model,
    time: item.createdAt ? item.createdAt : new Date().toISOString(),
    inputTokens: item.inputTokens,
    outputTokens: item.outputTokens,
    status: '成功',
  };
}

export function UsageDisclosure({ accountId, details, reloadVersion, onUpdate, onPageError }: UsageDisclosureProps) {
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [detailsLoading, setDetailsLoading] = useState(false);

  useEffect(() => {
    setDetailsOpen(false);
  }, [accountId, reloadVersion]);

  function toggle() {
    const opening = !detailsOpen;
    setDetailsOpen(opening);
    if (!opening) return;
    setDetailsLoading(true);
    onPageError('');
    getUsageDetails(accountId)
      .then(
        (items) => onUpdate(accountId, { details: items.map(usageRow) }),
        (failure) => onPageError(messageOf(failure, '无法获取用量明细。')),
      )
      .finally(() => setDetailsLoading(false));
  }

  return (
    <section class={detailsOpen ? 'usage-disclosure is-open' : 'usage-disclosure'} data-tour-id="usage-details">
      <button
        type="button"
        class="usage-toggle"
        aria-expanded={detailsOpen}
        aria-controls="usage-details"
        disabled={detailsLoading}
        onClick={toggle}
      >
        <span class="usage-toggle-icon">
          <KeyIcon size={19} aria-hidden="true" />
        </span>
        <strong>{detailsLoading ? '正在加载' : '用量明细'}</strong>
        <ChevronDownIcon size={19} class="chevron" aria-hidden="true" />
      </button>
      {detailsOpen && (
        <div id="usage-details" class="usage-content">
          {details.length > 0 ? (
            details.map((row, index) => (
              <article class="usage-row" key={`${row.id}-${index}`}>
                <div>
                  <strong>{row.model}</strong>
                  <time dateTime={row.time}>{formatDateTime(String(row.time ?? ''))}</time>
                </div>
                <span>
                  {formatCount(row.inputTokens)} 输入
                  <br />
                  {formatCount(row.outputTokens)} 输出
                </span>
              </article>
            ))
          ) : (
            <p class="empty">{detailsLoading ? '正在加载…' : '暂无用量记录'}</p>
          )}
        </div>
      )}
    </section>
  );
}
